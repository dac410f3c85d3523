import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import SearchPanel from '../src/components/SearchPanel.vue'
import MosaicGrid from '../src/components/MosaicGrid.vue'
import DragGhost from '../src/components/DragGhost.vue'
import { useLocale } from '../src/composables/useLocale'
import { centredScrollTop, mosaicGeometry, visibleRange } from '../src/lib/mosaicLayout'

useLocale().setLocale('en')

afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('SearchPanel', () => {
  const base = {
    show: true,
    searchQuery: '',
    filterExtensions: new Set<string>(),
    availableExtensions: ['jpg', 'png'],
    filterSizeMin: null,
    filterSizeMax: null,
    isFilterActive: false,
    totalImages: 12,
    filteredCount: 12,
  }
  const panel = (props: Record<string, unknown> = {}) =>
    mount(SearchPanel, { props: { ...base, ...props }, attachTo: document.body })

  it('emits the field text as typed and focuses the field when shown', async () => {
    const w = panel({ show: false })
    expect(w.find('.search-panel').exists()).toBe(false)
    await w.setProps({ show: true })
    await nextTick()
    const field = w.find('input')
    expect(document.activeElement).toBe(field.element)
    expect(field.attributes('placeholder')).toBe('Search by name...')
    await field.setValue(' Beach ')
    expect(w.emitted('update:searchQuery')).toEqual([[' Beach ']])
    await field.trigger('keydown', { key: 'Escape' })
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('toggles an extension into a new set', async () => {
    const current = new Set(['png'])
    const w = panel({ filterExtensions: current })
    const chips = w.findAll('.chip')
    expect(chips.map((c) => [c.text(), c.classes('active')])).toEqual([['.jpg', false], ['.png', true]])
    expect(chips[0].element.textContent).toBe(' .jpg')
    await chips[0].trigger('click')
    await chips[1].trigger('click')
    const sets = w.emitted('update:filterExtensions')!.map(([s]) => [...(s as Set<string>)])
    expect(sets).toEqual([['png', 'jpg'], []])
    expect(current).toEqual(new Set(['png']))
  })

  it('shows no extension section for a single extension', () => {
    expect(panel({ availableExtensions: ['jpg'] }).find('[data-section="extensions"]').exists()).toBe(false)
  })

  it('lists the presets, selects the one matching both bounds, and emits both bounds', async () => {
    const w = panel({ filterSizeMin: 1048576, filterSizeMax: 5242880 })
    const select = w.find('select')
    expect(w.findAll('option').map((o) => o.text())).toEqual(['All sizes', '< 100 KB', '< 1 MB', '1 - 5 MB', '> 5 MB', '> 10 MB'])
    expect((select.element as HTMLSelectElement).value).toBe('large')
    await select.setValue('huge')
    expect(w.emitted('update:filterSizeMin')).toEqual([[10485760]])
    expect(w.emitted('update:filterSizeMax')).toEqual([[null]])
  })

  it('counts the filtered list against the whole one; the clear button only while a filter is set', async () => {
    const w = panel({ filteredCount: 3, totalImages: 12 })
    expect(w.find('.search-count').text()).toBe('3 / 12')
    expect(w.find('.clear-btn').exists()).toBe(false)
    await w.setProps({ isFilterActive: true })
    await w.find('.clear-btn').trigger('click')
    expect(w.emitted('clearFilters')).toHaveLength(1)
    expect(w.emitted('close')).toBeUndefined()
  })

  it('a press outside the shown panel closes it; a press inside does not', async () => {
    const w = panel()
    w.find('.chip').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(w.emitted('close')).toBeUndefined()
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
  })
})

describe('mosaic geometry', () => {
  it.each([
    [149, 1, 149],
    [150, 1, 150],
    [315, 1, 315],
    [316, 2, 150],
    [1000, 6, (1000 - 80) / 6],
  ])('width %i holds %i columns of %f px', (width, columns, tile) => {
    const g = mosaicGeometry(width, 10)
    expect([g.columns, g.tile]).toEqual([columns, tile])
  })

  it('draws only the rows near the view', () => {
    const g = mosaicGeometry(316, 5000) // 2 columns, pitch 166
    expect(g.rows).toBe(2500)
    expect(visibleRange(g, 5000, 0, 500)).toEqual({ first: 0, end: 12 })
    const far = visibleRange(g, 5000, 166 * 1000, 500)
    expect(far).toEqual({ first: 998 * 2, end: 1006 * 2 })
    expect(visibleRange(g, 5000, 166 * 2499, 500).end).toBe(5000)
    expect(visibleRange(g, 0, 0, 500)).toEqual({ first: 0, end: 0 })
  })

  it('centres a tile, never above the top', () => {
    const g = mosaicGeometry(316, 100)
    expect(centredScrollTop(g, 0, 60, 600)).toBe(0)
    expect(centredScrollTop(g, 20, 60, 600)).toBe(60 + 10 * 166 + 75 - 300)
  })
})

describe('MosaicGrid', () => {
  const images = Array.from({ length: 5000 }, (_, i) => ({ name: `img${i}.jpg`, path: `/p/img${i}.jpg` }))

  function grid(props: Record<string, unknown> = {}) {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(356)
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(500)
    const scrollTo = vi.fn()
    HTMLElement.prototype.scrollTo = scrollTo as never
    const w = mount(MosaicGrid, {
      props: {
        images,
        currentIndex: 0,
        thumbnails: { '/p/img0.jpg': 'blob:0' },
        ratings: new Map([['/p/img1.jpg', 4]]),
        selectedPaths: new Set<string>(),
        selectedCount: 0,
        ...props,
      },
      attachTo: document.body,
    })
    return { w, scrollTo }
  }

  it('draws a few rows of a 5,000-image list, not every tile', async () => {
    const { w } = grid()
    await nextTick()
    const tiles = w.findAll('.mosaic-tile')
    expect(tiles.length).toBeGreaterThan(0)
    expect(tiles.length).toBeLessThan(40)
    expect(w.find('.mosaic-grid').attributes('style')).toContain(`height: ${2500 * 166 - 16}px`)
  })

  it('shows thumbnails or placeholders, names, rating and selection badges, the current outline', async () => {
    const { w } = grid({ currentIndex: 2, selectedPaths: new Set(['/p/img3.jpg']), selectedCount: 1 })
    await nextTick()
    const tiles = w.findAll('.mosaic-tile')
    expect(tiles[0].find('img').attributes('src')).toBe('blob:0')
    expect(tiles[1].find('.thumb-placeholder').exists()).toBe(true)
    expect(tiles[1].find('.tile-rating').text()).toBe('★4')
    expect(tiles[0].find('.tile-rating').exists()).toBe(false)
    expect(tiles.slice(0, 4).map((t) => [t.classes('current'), t.classes('selected'), t.find('.tile-check').exists()])).toEqual([
      [false, false, false], [false, false, false], [true, false, false], [false, true, true],
    ])
    expect(tiles[3].find('.tile-name').text()).toBe('img3.jpg')
    expect(w.find('.selection-bar').text()).toContain('1 image(s) selected')
    await w.find('.deselect-btn').trigger('click')
    expect(w.emitted('deselectAll')).toHaveLength(1)
  })

  it('follows the scroll with the tiles it draws', async () => {
    const { w } = grid()
    await nextTick()
    vi.spyOn(HTMLElement.prototype, 'scrollTop', 'get').mockReturnValue(166 * 1000)
    await w.find('.mosaic').trigger('scroll')
    const drawn = w.findAll('.mosaic-tile').map((t) => Number(t.attributes('data-index')))
    expect(Math.min(...drawn)).toBe(1996)
    expect(Math.max(...drawn)).toBe(2011)
    expect(w.findAll('.mosaic-tile')[0].attributes('style')).toContain(`top: ${998 * 166}px`)
  })

  it('has no selection bar without a selection', () => {
    expect(grid().w.find('.selection-bar').exists()).toBe(false)
  })

  it('reports clicks, double-clicks, presses and right-clicks on pictures and on tiles still waiting for one', async () => {
    const { w } = grid()
    await nextTick()
    const tile = w.findAll('.mosaic-tile')[0]
    await tile.trigger('click', { ctrlKey: true })
    await tile.trigger('dblclick')
    await tile.trigger('mousedown', { button: 0 })
    await tile.find('img').trigger('contextmenu')
    await w.findAll('.mosaic-tile')[1].find('.thumb-placeholder').trigger('contextmenu')
    expect(w.emitted('tileClick')![0][0]).toBe('/p/img0.jpg')
    expect((w.emitted('tileClick')![0][1] as MouseEvent).ctrlKey).toBe(true)
    expect(w.emitted('tileDblclick')).toEqual([[0]])
    expect(w.emitted('tileMousedown')![0][0]).toBe('/p/img0.jpg')
    expect(w.emitted('tileContextmenu')!.map((e) => e[0])).toEqual(['/p/img0.jpg', '/p/img1.jpg'])
  })

  it('scrolls the current tile smoothly into the middle once drawn', async () => {
    const { scrollTo } = grid({ currentIndex: 201 })
    await nextTick()
    await nextTick()
    expect(scrollTo).toHaveBeenCalledTimes(1)
    const { top, behavior } = scrollTo.mock.calls[0][0]
    expect(behavior).toBe('smooth')
    expect(top).toBe(Math.max(0, 100 * 166 + 75 - 250))
  })

  it('draws a new list in steps: tiles in view, then their pictures, then the rows beyond the view', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    try {
      const thumbnails = Object.fromEntries(images.map((image) => [image.path, `blob:${image.name}`]))
      const { w } = grid({ thumbnails })
      await nextTick()
      const drawn = () =>
        w.findAll('.mosaic-tile').map((t) => [t.attributes('title'), t.find('img').exists()] as [string, boolean])
      // Two columns, rows of 166 px in a 500 px view: four rows reach into it, two more are kept ready.
      expect(drawn()).toEqual(images.slice(0, 12).map((image) => [image.name, true]))
      // A list of the same images keeps every tile as it was.
      await w.setProps({ images: [...images] })
      expect(drawn()).toEqual(images.slice(0, 12).map((image) => [image.name, true]))
      // "img1" narrows the list: the tiles drawn before (img1, img10, img11) keep their pictures,
      // the others wait for the next frame.
      const narrowed = images.filter((image) => image.name.includes('img1'))
      await w.setProps({ images: narrowed })
      expect(drawn()).toEqual(narrowed.slice(0, 8).map((image) => [image.name, ['img1.jpg', 'img10.jpg', 'img11.jpg'].includes(image.name)]))
      const frame = async () => {
        vi.advanceTimersToNextFrame()
        vi.advanceTimersByTime(1)
        await nextTick()
      }
      await frame()
      expect(drawn()).toEqual(narrowed.slice(0, 8).map((image) => [image.name, true]))
      await frame()
      expect(drawn()).toEqual(narrowed.slice(0, 12).map((image) => [image.name, true]))
    } finally {
      vi.useRealTimers()
    }
  })

  it('keeps wheel turns to itself', async () => {
    const outer = vi.fn()
    document.body.addEventListener('wheel', outer)
    const { w } = grid()
    await w.find('.mosaic').trigger('wheel')
    expect(outer).not.toHaveBeenCalled()
  })
})

describe('DragGhost', () => {
  it.each([
    [true, 3, true],
    [true, 0, false],
    [false, 3, false],
  ])('shown %s with %i selected: drawn %s', (show, count, drawn) => {
    mount(DragGhost, { props: { show, x: 100, y: 50, count }, attachTo: document.body })
    const ghost = document.querySelector('.drag-ghost') as HTMLElement | null
    expect(ghost !== null).toBe(drawn)
    if (ghost) {
      expect([ghost.style.left, ghost.style.top, ghost.textContent?.trim()]).toEqual(['112px', '62px', String(count)])
    }
  })
})

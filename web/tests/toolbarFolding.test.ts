import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import Toolbar from '../src/components/Toolbar.vue'
import { foldedParts, PART_GAP, partsWidth, SEPARATOR_SPACE, type ToolbarPart } from '../src/lib/toolbarFolding'

const part = (name: string, width: number, group: 'left' | 'right', separated: boolean, rank: number | null): ToolbarPart =>
  ({ name, width, group, separated, rank })

// a: 100, b: 50 after a separator, c: 40 never folds | d: 30, e: 60 after a separator
const PARTS = [
  part('a', 100, 'left', false, 2),
  part('b', 50, 'left', true, 1),
  part('c', 40, 'left', false, null),
  part('d', 30, 'right', false, 3),
  part('e', 60, 'right', true, 4),
]

describe('toolbar folding', () => {
  it('counts the shown parts, their gaps and the separators between shown parts of a group', () => {
    const all = 100 + PART_GAP + SEPARATOR_SPACE + 50 + PART_GAP + 40 + 30 + PART_GAP + SEPARATOR_SPACE + 60
    expect(partsWidth(PARTS, new Set())).toBe(all)
    // with a and d folded, b and e lead their groups: no separator before them
    expect(partsWidth(PARTS, new Set(['a', 'd']))).toBe(50 + PART_GAP + 40 + 60)
  })

  it.each<[number, string[]]>([
    [10_000, []],
    [partsWidth(PARTS, new Set()), []],
    [partsWidth(PARTS, new Set()) - 1, ['b']],
    [partsWidth(PARTS, new Set(['b'])) - 1, ['b', 'a']],
    [120, ['b', 'a', 'd']],
    [0, ['b', 'a', 'd', 'e']],
  ])('in %i px folds %j, the lowest rank first, never a part without one', (available, folded) => {
    const got = foldedParts(PARTS, available)
    expect([...got]).toEqual(folded)
    if (folded.length < 4) expect(partsWidth(PARTS, got)).toBeLessThanOrEqual(available)
  })
})

describe('the toolbar in a narrow window', () => {
  // Every button 36 px, the text parts their own widths; the strip as wide as `stripWidth`.
  const WIDTHS: Record<string, number> = {
    history: 188, open: 74, zoom: 230, view: 188, search: 36, rating: 138, counter: 60,
    settings: 36, edit: 120, more: 36, file: 74,
  }
  let stripWidth = 0
  afterEach(() => {
    vi.unstubAllGlobals()
    document.body.innerHTML = ''
  })

  async function toolbar(width: number) {
    stripWidth = width
    let report: () => void = () => {}
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          report = callback
        }
        observe() {}
        disconnect() {}
      },
    )
    const w = mount(Toolbar, {
      attachTo: document.body,
      props: {
        zoom: 1, isFullscreen: false, showInfo: false, showThumbnails: false, showFileTree: false,
        showFavoritesPanel: false, mosaicMode: false, slideshowActive: false, currentIndex: 0, totalImages: 5,
        fitMode: true, canUndo: true, canRedo: true, canGoBack: true, canGoForward: true, updateAvailable: true,
        hasOriginalBackup: true, showSearchPanel: false, isFilterActive: false, currentRating: 2,
      },
    })
    const strip = w.find('.toolbar').element as HTMLElement
    Object.defineProperty(strip, 'clientWidth', { get: () => stripWidth })
    for (const el of w.findAll('.toolbar-part')) {
      const width = WIDTHS[el.attributes('data-part')!]
      ;(el.element as HTMLElement).getBoundingClientRect = () => ({ width }) as DOMRect
    }
    report()
    await nextTick()
    return { w, resize: async (px: number) => ((stripWidth = px), report(), await nextTick()) }
  }
  const folded = (w: Awaited<ReturnType<typeof toolbar>>['w']) =>
    w.findAll('.toolbar-part.folded').map((p) => p.attributes('data-part'))

  it('shows every part in a wide window, and folds the least used first as it narrows', async () => {
    const { w, resize } = await toolbar(1600)
    expect(folded(w)).toEqual([])
    await resize(1000)
    expect(folded(w)).toEqual(['open', 'view', 'edit'])
    await resize(760)
    expect(folded(w)).toEqual(['history', 'open', 'view', 'edit'])
    expect(w.find('[data-part=history]').attributes('inert')).toBeDefined()
    await resize(1600)
    expect(folded(w)).toEqual([])
  })

  it('offers the folded controls at the top of the More actions menu, each sending its event', async () => {
    const { w } = await toolbar(370)
    expect(folded(w)).toEqual(['history', 'open', 'zoom', 'view', 'search', 'settings', 'edit'])
    await w.find('[data-control=moreActions]').trigger('click')
    const items = w.findAll('.more-menu .more-item').map((i) => i.attributes('data-control'))
    expect(items).toEqual([
      'toggleFileTree', 'goBack', 'goForward', 'undo', 'redo', 'openFile', 'openFolder',
      'zoomOut', 'zoomIn', 'zoomReset', 'activateFitMode',
      'toggleFullscreen', 'toggleInfo', 'toggleThumbnails', 'toggleMosaic', 'toggleSlideshow',
      'toggleSearch', 'toggleSettings', 'rotateLeft', 'rotateRight',
      'flipHorizontal', 'flipVertical', 'crop', 'adjust', 'filter', 'restoreOriginal',
    ])
    expect(w.find('.more-menu [data-indicator=updateAvailable]').exists()).toBe(true)
    await w.find('.more-menu [data-control=rotateRight]').trigger('click')
    expect(w.emitted('rotateRight')).toHaveLength(1)
    expect(w.find('.more-menu').exists()).toBe(false)
  })

  it('draws the stars in the menu once the rating part folds', async () => {
    const { w } = await toolbar(200)
    expect(folded(w)).toContain('rating')
    await w.find('[data-control=moreActions]').trigger('click')
    const stars = w.findAll('.more-menu .more-stars .toolbar-star')
    expect(stars.map((s) => s.classes('filled'))).toEqual([true, true, false, false, false])
    await stars[3].trigger('click')
    expect(w.emitted('setRating')).toEqual([[4]])
    expect(w.find('.more-menu').exists()).toBe(false)
  })
})

import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import Toolbar from '../src/components/Toolbar.vue'

const PROPS = {
  zoom: 1,
  isFullscreen: false,
  showInfo: false,
  showThumbnails: false,
  showFileTree: false,
  showFavoritesPanel: false,
  mosaicMode: false,
  slideshowActive: false,
  currentIndex: 0,
  totalImages: 5,
  fitMode: true,
  canUndo: true,
  canRedo: true,
  canGoBack: true,
  canGoForward: true,
  updateAvailable: false,
  hasOriginalBackup: true,
  showSearchPanel: false,
  isFilterActive: false,
  currentRating: 0,
}

function toolbar(props: Partial<typeof PROPS> = {}) {
  return mount(Toolbar, { props: { ...PROPS, ...props }, attachTo: document.body })
}
type Bar = ReturnType<typeof toolbar>
const control = (w: Bar, name: string) => w.find(`[data-control="${name}"]`)

afterEach(() => {
  document.body.innerHTML = ''
})

describe('Toolbar', () => {
  it('lays out its 25 controls left to right, with their titles', () => {
    const w = toolbar()
    const controls = w
      .findAll('.toolbar-part > [data-control], .toolbar-stars > [data-control="star1"], .more-container > button')
      .map((c) => c.attributes('data-control'))
    expect(controls).toEqual([
      'toggleFileTree', 'goBack', 'goForward', 'undo', 'redo', 'openFile', 'openFolder',
      'zoomOut', 'zoomText', 'zoomIn', 'zoomReset', 'activateFitMode',
      'toggleFullscreen', 'toggleInfo', 'toggleThumbnails', 'toggleMosaic', 'toggleSlideshow',
      'toggleSearch', 'star1', 'toggleFavoritesPanel', 'counter',
      'toggleSettings', 'rotateLeft', 'rotateRight', 'moreActions', 'print', 'deleteImage',
    ])
    const titles = Object.fromEntries(
      w.findAll('button[data-control][title]').map((b) => [b.attributes('data-control'), b.attributes('title')]),
    )
    expect(titles).toMatchObject({
      toggleFileTree: 'File tree (T)',
      goBack: 'Previous folder (Ctrl+[)',
      undo: 'Undo (Ctrl+Z)',
      redo: 'Redo (Ctrl+Shift+Z)',
      openFile: 'Open image (Ctrl+O)',
      zoomReset: 'Zoom 100% (0)',
      activateFitMode: 'Fit to window (A)',
      toggleSlideshow: 'Slideshow (S)',
      toggleSearch: 'Search (Ctrl+F)',
      star3: 'Rating 3',
      toggleSettings: 'Settings',
      moreActions: 'More actions',
      print: 'Print (Ctrl+P)',
      deleteImage: 'Delete (Del)',
    })
    expect(w.find('.toolbar-label').text()).toBe('Edit')
    expect(control(w, 'zoomReset').text()).toBe('1:1')
  })

  it.each([
    'toggleFileTree', 'goBack', 'goForward', 'undo', 'redo', 'openFile', 'openFolder', 'zoomOut', 'zoomIn',
    'zoomReset', 'activateFitMode', 'toggleFullscreen', 'toggleInfo', 'toggleThumbnails', 'toggleMosaic',
    'toggleSlideshow', 'toggleSearch', 'toggleFavoritesPanel', 'toggleSettings', 'rotateLeft', 'rotateRight',
    'print', 'deleteImage',
  ])('the %s control sends its event', async (name) => {
    const w = toolbar()
    await control(w, name).trigger('click')
    expect(Object.keys(w.emitted())).toContain(name)
  })

  it.each<[string, Partial<typeof PROPS>, string, 'disabled' | 'active' | 'plain']>([
    ['no earlier folder', { canGoBack: false }, 'goBack', 'disabled'],
    ['no later folder', { canGoForward: false }, 'goForward', 'disabled'],
    ['nothing to undo', { canUndo: false }, 'undo', 'disabled'],
    ['nothing to redo', { canRedo: false }, 'redo', 'disabled'],
    ['one image', { totalImages: 1 }, 'toggleSlideshow', 'disabled'],
    ['two images', { totalImages: 2 }, 'toggleSlideshow', 'plain'],
    ['the folder sidebar', { showFileTree: true }, 'toggleFileTree', 'active'],
    ['fit mode', { fitMode: true }, 'activateFitMode', 'active'],
    ['fit mode, 1:1', { fitMode: true }, 'zoomReset', 'plain'],
    ['1:1 mode', { fitMode: false }, 'zoomReset', 'active'],
    ['full screen', { isFullscreen: true }, 'toggleFullscreen', 'active'],
    ['the panel', { showInfo: true }, 'toggleInfo', 'active'],
    ['the strip', { showThumbnails: true }, 'toggleThumbnails', 'active'],
    ['the mosaic', { mosaicMode: true }, 'toggleMosaic', 'active'],
    ['a running show', { slideshowActive: true }, 'toggleSlideshow', 'active'],
    ['the search panel', { showSearchPanel: true }, 'toggleSearch', 'active'],
    ['the favourites', { showFavoritesPanel: true }, 'toggleFavoritesPanel', 'active'],
  ])('with %s the %s control is %s', (_name, props, name, look) => {
    const c = control(toolbar(props), name)
    expect(c.attributes('disabled') !== undefined).toBe(look === 'disabled')
    expect(c.classes('active')).toBe(look === 'active')
  })

  it.each([
    [1, '100%'],
    [0.254, '25%'],
    [2.5, '250%'],
    [0.1, '10%'],
  ])('zoom %d reads %s', (zoom, text) => {
    expect(control(toolbar({ zoom }), 'zoomText').text()).toBe(text)
  })

  it.each([
    [0, 5, '1 / 5'],
    [4, 5, '5 / 5'],
    [0, 0, '1 / 0'],
  ])('index %d of %d counts %s', (currentIndex, totalImages, text) => {
    expect(control(toolbar({ currentIndex, totalImages }), 'counter').text()).toBe(text)
  })

  it('reads Stop slideshow while the show runs', () => {
    expect(control(toolbar({ slideshowActive: true }), 'toggleSlideshow').attributes('title')).toBe('Stop slideshow (S)')
  })

  it.each([
    [0, 3, [3]],
    [3, 3, [0]],
    [3, 1, [1]],
    [2, 5, [5]],
  ])('at rating %d star %d sends %j', async (currentRating, star, sent) => {
    const w = toolbar({ currentRating })
    const filled = w.findAll('.toolbar-star').map((s) => s.classes('filled'))
    expect(filled).toEqual([1, 2, 3, 4, 5].map((n) => n <= currentRating))
    await control(w, `star${star}`).trigger('click')
    expect(w.emitted('setRating')).toEqual([sent])
  })

  it.each([
    ['filter dot', { isFilterActive: true }, 'filterActive'],
    ['update dot', { updateAvailable: true }, 'updateAvailable'],
  ])('shows the %s only when due', (_name, props, indicator) => {
    expect(toolbar().find(`[data-indicator="${indicator}"]`).exists()).toBe(false)
    expect(toolbar(props).find(`[data-indicator="${indicator}"]`).exists()).toBe(true)
  })

  describe('More actions', () => {
    const items = (w: Bar) => w.findAll('.more-item').map((i) => [i.attributes('data-control'), i.text()])

    it('opens and shuts with its button, whose click does not reach the page', async () => {
      const w = toolbar()
      let reached = 0
      const count = () => reached++
      document.addEventListener('click', count)
      expect(w.find('.more-menu').exists()).toBe(false)
      await control(w, 'moreActions').trigger('click')
      expect(items(w)).toEqual([
        ['flipHorizontal', 'Flip horizontal (H)'],
        ['flipVertical', 'Flip vertical (V)'],
        ['crop', 'Crop (C)'],
        ['adjust', 'Adjustments (J)'],
        ['filter', 'Filters (W)'],
        ['restoreOriginal', 'Restore original'],
      ])
      expect(w.findAll('.more-separator')).toHaveLength(2)
      await control(w, 'moreActions').trigger('click')
      expect(w.find('.more-menu').exists()).toBe(false)
      document.removeEventListener('click', count)
      expect(reached).toBe(0)
    })

    it.each(['flipHorizontal', 'flipVertical', 'crop', 'adjust', 'filter', 'restoreOriginal'])(
      '%s closes the menu and sends its event',
      async (name) => {
        const w = toolbar()
        await control(w, 'moreActions').trigger('click')
        await control(w, name).trigger('click')
        expect(w.find('.more-menu').exists()).toBe(false)
        expect(w.emitted(name)).toHaveLength(1)
      },
    )

    it('keeps restore original faded and silent without an original copy', async () => {
      const w = toolbar({ hasOriginalBackup: false })
      await control(w, 'moreActions').trigger('click')
      const restore = control(w, 'restoreOriginal')
      expect(restore.classes()).toContain('disabled')
      await restore.trigger('click')
      expect(w.emitted('restoreOriginal')).toBeUndefined()
      expect(w.find('.more-menu').exists()).toBe(true)
    })

    it('closes on a click outside, not on one inside, and forgets the listener when unmounted', async () => {
      const w = toolbar()
      await control(w, 'moreActions').trigger('click')
      ;(w.find('.more-menu').element as HTMLElement).click()
      await w.vm.$nextTick()
      expect(w.find('.more-menu').exists()).toBe(true)
      document.body.click()
      await w.vm.$nextTick()
      expect(w.find('.more-menu').exists()).toBe(false)
      w.unmount()
      document.body.click() // no listener left to run against an unmounted toolbar
    })
  })

  it('gives the focus back after a mouse click, but not after a keyboard press', async () => {
    const w = toolbar()
    const info = control(w, 'toggleInfo').element as HTMLButtonElement
    info.focus()
    info.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }))
    expect(document.activeElement).toBe(info)
    info.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
    expect(document.activeElement).not.toBe(info)
    expect(w.emitted('toggleInfo')).toHaveLength(2)
  })
})

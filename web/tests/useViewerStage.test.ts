import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { stripHeightAt, useViewerStage } from '../src/composables/useViewerStage'
import { scrollTargetFor, tileSizeFor } from '../src/lib/thumbnailStrip'

function setup(count = 3) {
  const filteredImages = ref(Array.from({ length: count }, (_, i) => ({ path: `/p/${i}.jpg` })))
  const currentIndex = ref(0)
  const loadImageWithPriority = vi.fn(async () => {})
  const applyCurrentMode = vi.fn()
  const scrollToIndex = vi.fn()
  const exifEditMode = ref(true)
  const showThumbnails = ref(true)
  const thumbnailsHeight = ref(100)
  const histogramData = ref<any>(null)
  const imageSize = ref({ width: 0, height: 0 })
  const stage = useViewerStage({
    filteredImages,
    currentIndex,
    imageSize,
    histogramData,
    showThumbnails,
    thumbnailsHeight,
    loadImageWithPriority,
    applyCurrentMode,
    thumbnailsBar: ref({ scrollToIndex }),
    exifEditMode,
  })
  return { stage, currentIndex, loadImageWithPriority, applyCurrentMode, scrollToIndex, exifEditMode, showThumbnails, thumbnailsHeight, imageSize, histogramData }
}

beforeEach(() => localStorage.clear())
afterEach(() => vi.useRealTimers())

describe('moving through the list', () => {
  it('loads the image at the new index with priority and scrolls the strip after the render', async () => {
    const s = setup()
    s.stage.goToNext()
    expect(s.currentIndex.value).toBe(1)
    expect(s.exifEditMode.value).toBe(false)
    expect(s.loadImageWithPriority).toHaveBeenCalledWith('/p/1.jpg')
    expect(s.scrollToIndex).not.toHaveBeenCalled()
    await nextTick()
    expect(s.scrollToIndex).toHaveBeenCalledWith(1)
  })

  it.each([
    ['goToPrev on the first image', 0, (st: any) => st.goToPrev()],
    ['goToNext on the last image', 2, (st: any) => st.goToNext()],
    ['goToIndex below the list', 1, (st: any) => st.goToIndex(-1)],
    ['goToIndex past the list', 1, (st: any) => st.goToIndex(3)],
  ])('does nothing for %s', (_name, start, move) => {
    const s = setup()
    s.currentIndex.value = start
    move(s.stage)
    expect(s.currentIndex.value).toBe(start)
    expect(s.loadImageWithPriority).not.toHaveBeenCalled()
  })

  it('goes to any index within the list, without wrapping', () => {
    const s = setup()
    s.stage.goToIndex(2)
    expect(s.currentIndex.value).toBe(2)
    expect(s.stage.canGoNext()).toBe(false)
    expect(s.stage.canGoPrev()).toBe(true)
  })
})

describe('a new picture', () => {
  it('records the natural size and re-fits 10 ms later, also without a canvas', () => {
    vi.useFakeTimers()
    const s = setup()
    s.histogramData.value = { r: [1], g: [], b: [] }
    s.stage.handleImageLoad({ target: { naturalWidth: 640, naturalHeight: 480 } } as unknown as Event)
    expect(s.imageSize.value).toEqual({ width: 640, height: 480 })
    expect(s.histogramData.value).toEqual({ r: [1], g: [], b: [] }) // no 2D context here: it stays
    vi.advanceTimersByTime(9)
    expect(s.applyCurrentMode).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(s.applyCurrentMode).toHaveBeenCalledTimes(1)
  })
})

describe('the strip', () => {
  it('toggles, stores the flag and re-fits after 250 ms', () => {
    vi.useFakeTimers()
    const s = setup()
    s.stage.toggleThumbnails()
    expect(s.showThumbnails.value).toBe(false)
    expect(localStorage.getItem('yarvo-showThumbnails')).toBe('false')
    vi.advanceTimersByTime(249)
    expect(s.applyCurrentMode).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(s.applyCurrentMode).toHaveBeenCalledTimes(1)
  })

  it.each([
    [1000, 900, 100],
    [1000, 0, 300],
    [1000, 990, 60],
  ])('in a %i px window with the pointer at %i the height is %i', (win, y, h) => {
    expect(stripHeightAt(win, y)).toBe(h)
  })

  it('follows the mouse while resizing, stores the height, and re-fits 50 ms after the release', () => {
    vi.useFakeTimers()
    const s = setup()
    const press = new MouseEvent('mousedown', { cancelable: true })
    s.stage.startThumbnailsResize(press)
    expect(press.defaultPrevented).toBe(true)
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: window.innerHeight - 150 }))
    expect(s.thumbnailsHeight.value).toBe(150)
    expect(localStorage.getItem('yarvo-thumbnailsHeight')).toBe('150')
    window.dispatchEvent(new MouseEvent('mouseup'))
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: 0 }))
    expect(s.thumbnailsHeight.value).toBe(150)
    vi.advanceTimersByTime(50)
    expect(s.applyCurrentMode).toHaveBeenCalledTimes(1)
  })

  it.each([
    [100, 80],
    [60, 40],
    [50, 40],
  ])('a strip %i px high has %i px tiles', (height, tile) => {
    expect(tileSizeFor(height)).toBe(tile)
  })

  it('centres a tile from the tile size and the gap', () => {
    expect(scrollTargetFor(10, 80, 800)).toBe(10 * 88 - 400 + 44)
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { stripHeightAt, useStageResizeRefit, useViewerStage } from '../src/composables/useViewerStage'
import { scrollTargetFor, tileSizeFor } from '../src/lib/thumbnailStrip'

function setup(count = 3, pictureType = ref('image/jpeg')) {
  const filteredImages = ref(Array.from({ length: count }, (_, i) => ({ path: `/p/${i}.jpg` })))
  const currentIndex = ref(0)
  const loadImageWithPriority = vi.fn(async () => {})
  const applyCurrentMode = vi.fn()
  const scrollToIndex = vi.fn()
  const exifEditMode = ref(true)
  const showThumbnails = ref(true)
  const thumbnailsHeight = ref(100)
  const imageSize = ref({ width: 0, height: 0 })
  const stage = useViewerStage({
    list: { filteredImages, currentIndex },
    layout: { showThumbnails, thumbnailsHeight },
    imageSize,
    loadImageWithPriority,
    applyCurrentMode,
    thumbnailsBar: ref({ scrollToIndex }),
    exifEditMode,
    pictureType,
  })
  return { stage, currentIndex, loadImageWithPriority, applyCurrentMode, scrollToIndex, exifEditMode, showThumbnails, thumbnailsHeight, imageSize }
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
    s.stage.handleImageLoad({ target: { naturalWidth: 640, naturalHeight: 480 } } as unknown as Event)
    expect(s.imageSize.value).toEqual({ width: 640, height: 480 })
    vi.advanceTimersByTime(9)
    expect(s.applyCurrentMode).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(s.applyCurrentMode).toHaveBeenCalledTimes(1)
  })
})

describe('the natural size of an SVG', () => {
  // A detached image reports what the SVG itself says; the laid-out element reports its box.
  const detached = { width: 156, height: 114 }
  beforeEach(() => {
    vi.stubGlobal(
      'Image',
      class {
        src = ''
        naturalWidth = detached.width
        naturalHeight = detached.height
        decode() {
          return this.src === 'blob:bad' ? Promise.reject(new Error('cannot decode')) : Promise.resolve()
        }
      },
    )
  })
  afterEach(() => vi.unstubAllGlobals())

  const element = (src: string, connected = true) =>
    ({ target: { naturalWidth: 1135, naturalHeight: 833, src, isConnected: connected } }) as unknown as Event

  it.each([
    ['an SVG', 'image/svg+xml', 'blob:a', true, detached],
    ['an SVG whose element left the page', 'image/svg+xml', 'blob:a', false, { width: 1135, height: 833 }],
    ['an SVG a detached image cannot decode', 'image/svg+xml', 'blob:bad', true, { width: 1135, height: 833 }],
    ['a JPEG', 'image/jpeg', 'blob:a', true, { width: 1135, height: 833 }],
  ])('takes %s at its own size', async (_, type, src, connected, size) => {
    const s = setup(3, ref(type))
    s.stage.handleImageLoad(element(src, connected))
    await new Promise((r) => setTimeout(r, 0))
    expect(s.imageSize.value).toEqual(size)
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

  it('starts again on a new press when the last release never reached the window', () => {
    const s = setup()
    s.stage.startThumbnailsResize(new MouseEvent('mousedown', { cancelable: true }))
    // the release happened outside the window: no mouseup arrives
    const press = new MouseEvent('mousedown', { cancelable: true, bubbles: true })
    s.stage.startThumbnailsResize(press)
    expect(press.defaultPrevented).toBe(true)
    window.dispatchEvent(new MouseEvent('mousemove', { clientY: window.innerHeight - 200 }))
    expect(s.thumbnailsHeight.value).toBe(200)
    window.dispatchEvent(new MouseEvent('mouseup'))
    expect(s.stage.isResizingThumbnails.value).toBe(false)
  })

  it('leaves a press of another button to the page', () => {
    const s = setup()
    const press = new MouseEvent('mousedown', { cancelable: true, button: 2 })
    s.stage.startThumbnailsResize(press)
    expect(press.defaultPrevented).toBe(false)
    expect(s.stage.isResizingThumbnails.value).toBe(false)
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

describe('re-fitting on a change of the stage size', () => {
  /** Gives an element its client size. */
  function resize(el: Element, width: number, height: number) {
    Object.defineProperty(el, 'clientWidth', { value: width, configurable: true })
    Object.defineProperty(el, 'clientHeight', { value: height, configurable: true })
  }

  /** A ResizeObserver stand-in whose reports the test sends. */
  class FakeObserver {
    static current: FakeObserver | null = null
    observed = new Set<Element>()
    constructor(private callback: ResizeObserverCallback) {
      FakeObserver.current = this
    }
    observe(el: Element) {
      this.observed.add(el)
    }
    unobserve(el: Element) {
      this.observed.delete(el)
    }
    disconnect() {
      this.observed.clear()
    }
    report(el: Element, width: number, height: number) {
      resize(el, width, height)
      const entry = { target: el } as unknown as ResizeObserverEntry
      this.callback([entry], this as unknown as ResizeObserver)
    }
  }

  beforeEach(() => {
    vi.useFakeTimers()
    vi.stubGlobal('ResizeObserver', FakeObserver)
  })
  afterEach(() => vi.unstubAllGlobals())

  function observe() {
    const stage = ref<HTMLElement | null>(document.createElement('div'))
    const refit = vi.fn()
    let fitted: { width: number; height: number } | null = null
    // the re-fit fits the picture to the stage as it is now
    refit.mockImplementation(() => {
      fitted = { width: stage.value!.clientWidth, height: stage.value!.clientHeight }
    })
    const scope = effectScope()
    scope.run(() => useStageResizeRefit(stage, refit, () => fitted))
    const fitNow = () => refit.getMockImplementation()!()
    return { stage, refit, scope, observer: FakeObserver.current!, fitNow }
  }

  it('re-fits once, 100 ms after the last of a run of changes away from the fitted size', () => {
    const { stage, refit, observer, fitNow } = observe()
    const el = stage.value!
    observer.report(el, 800, 600) // before any fit: the picture load fits
    vi.advanceTimersByTime(500)
    expect(refit).not.toHaveBeenCalled()
    resize(el, 800, 600)
    fitNow()
    observer.report(el, 800, 600) // the fitted size itself
    vi.advanceTimersByTime(500)
    expect(refit).not.toHaveBeenCalled()
    observer.report(el, 700, 600)
    vi.advanceTimersByTime(60)
    observer.report(el, 600, 600)
    vi.advanceTimersByTime(99)
    expect(refit).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(refit).toHaveBeenCalledTimes(1)
    observer.report(el, 600, 600) // the size it was just fitted for
    vi.advanceTimersByTime(500)
    expect(refit).toHaveBeenCalledTimes(1)
  })

  it('drops a pending re-fit when the stage is back at its fitted size', () => {
    const { stage, refit, observer, fitNow } = observe()
    resize(stage.value!, 800, 600)
    fitNow()
    observer.report(stage.value!, 800, 500)
    observer.report(stage.value!, 800, 600)
    vi.advanceTimersByTime(500)
    expect(refit).not.toHaveBeenCalled()
  })

  it('re-fits when the bar of an edit mode takes room from the stage and when it gives it back', () => {
    const { stage, refit, observer, fitNow } = observe()
    resize(stage.value!, 800, 600)
    fitNow()
    observer.report(stage.value!, 800, 540) // the edit bar appears
    vi.advanceTimersByTime(100)
    expect(refit).toHaveBeenCalledTimes(1)
    observer.report(stage.value!, 800, 600) // the edit bar is gone
    vi.advanceTimersByTime(100)
    expect(refit).toHaveBeenCalledTimes(2)
  })

  it('hears a window resize that reaches the page before its observers', () => {
    const { stage, refit, fitNow } = observe()
    resize(stage.value!, 800, 600)
    fitNow()
    resize(stage.value!, 700, 500)
    window.dispatchEvent(new Event('resize'))
    vi.advanceTimersByTime(100)
    expect(refit).toHaveBeenCalledTimes(1)
  })

  it('follows a new stage element, and stops with its scope', async () => {
    const { stage, refit, scope, observer, fitNow } = observe()
    resize(stage.value!, 800, 600)
    fitNow()
    const second = document.createElement('div')
    stage.value = second
    await nextTick()
    expect([...observer.observed]).toEqual([second])
    observer.report(second, 800, 600) // the same size as the fitted one
    vi.advanceTimersByTime(500)
    expect(refit).not.toHaveBeenCalled()
    observer.report(second, 800, 500)
    scope.stop()
    vi.advanceTimersByTime(500)
    expect(refit).not.toHaveBeenCalled()
    expect(observer.observed.size).toBe(0)
  })
})

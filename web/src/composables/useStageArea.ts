// Tells the window where the stage lays its picture. A launch with a photo shows that photo,
// drawn by the window itself, in this place while the page starts; the window stops drawing it
// once the page's own stage is on screen, which this says too. Said once the first picture is
// fitted and drawn (or, when start-up ends without one, a little later anyway; at once on the
// start screen), then again whenever the place changes. The start screen, once settled, is kept
// by the window: a launch with nothing to open shows it in its first frame.
import { watch, type Ref } from 'vue'
import { keepEmptyScreen, reportStageArea, type StageArea } from '../bridge/services'
import { afterNextFrame } from '../lib/afterFrame'
import { useScopeEnd, useTimeout } from './useEventListener'
import { useTheme } from './useTheme'
import { TOOLBAR_HEIGHT } from './useZoomPan'

/** Wait, ms, after a start-up that ended with no picture fitted before the page's stage counts as shown. */
export const STAGE_WITHOUT_PICTURE_MS = 1500
/** Wait, ms, after a start-up on the start screen before its picture is kept (the logo drawn). */
export const EMPTY_SCREEN_KEEP_MS = 500
/** Wait, ms, after the last change of the stage's place before it is said again. */
export const STAGE_AREA_SETTLE_MS = 300

export interface StageAreaOptions {
  wrapper: Ref<HTMLElement | null | undefined>
  fitMode: Ref<boolean>
  /** The shown picture has loaded and been fitted. */
  pictureFitted: Ref<boolean>
  /** The start-up has run all its steps. */
  started: Ref<boolean>
  /** True while an edit mode lays the picture its own way. */
  editModeOpen: () => boolean
  /** The start screen is shown (nothing is open). */
  emptyScreen: Ref<boolean>
}

/** The page's background as "#rrggbb", or undefined when it is not one opaque colour. */
export function pageBackground(): string | undefined {
  if (typeof document === 'undefined' || typeof getComputedStyle !== 'function') return undefined
  const m = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(getComputedStyle(document.body).backgroundColor)
  if (!m) return undefined
  return `#${m.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}`
}

/** The stage's picture box in the window, or null when there is no stage. */
export function measureStageArea(wrapper: HTMLElement | null | undefined, upscale: boolean): StageArea | null {
  if (!wrapper || !wrapper.isConnected || typeof window === 'undefined') return null
  const rect = wrapper.getBoundingClientRect()
  const width = wrapper.clientWidth
  const height = wrapper.clientHeight
  if (!(width > 0 && height > TOOLBAR_HEIGHT)) return null
  const round = (n: number) => Math.round(n * 100) / 100
  const background = pageBackground()
  return {
    windowWidth: window.innerWidth,
    windowHeight: window.innerHeight,
    left: round(Math.max(0, rect.left)),
    top: round(Math.max(0, rect.top + TOOLBAR_HEIGHT)),
    right: round(Math.max(0, window.innerWidth - rect.left - width)),
    bottom: round(Math.max(0, window.innerHeight - rect.top - height)),
    upscale,
    ratio: window.devicePixelRatio || 1,
    ...(background ? { background } : {}),
  }
}

export function useStageArea(options: StageAreaOptions) {
  let handedOver = false
  let lastSent = ''
  const fallback = useTimeout()
  const settle = useTimeout()
  const keep = useTimeout()

  function send(area: StageArea | null): void {
    const key = JSON.stringify(area)
    if (handedOver && key === lastSent) return
    handedOver = true
    lastSent = key
    void reportStageArea(area).catch((error) => console.error('Error reporting the stage area:', error))
  }

  /** The page's stage is drawn: said once the frame with it is on screen. */
  function handOver(): void {
    if (handedOver) return
    fallback.clear()
    afterNextFrame(() => send(measureStageArea(options.wrapper.value, options.fitMode.value)))
  }

  /** Said again once a change of place has settled (never for an edit mode's own layout). */
  function placeChanged(): void {
    if (!handedOver) return
    settle.start(STAGE_AREA_SETTLE_MS, () => {
      if (options.editModeOpen()) return
      const area = measureStageArea(options.wrapper.value, options.fitMode.value)
      if (area) send(area)
    })
  }

  watch(options.pictureFitted, (fitted) => {
    if (fitted) handOver()
  })
  watch(options.started, (started) => {
    if (!started) return
    if (options.emptyScreen.value) {
      handOver()
      // Kept once everything on it has come (the version, the logo).
      keep.start(EMPTY_SCREEN_KEEP_MS, () => {
        if (options.emptyScreen.value) void keepEmptyScreen().catch((error) => console.error('Error keeping the start screen:', error))
      })
    } else if (!handedOver) fallback.start(STAGE_WITHOUT_PICTURE_MS, handOver)
  })
  watch(options.fitMode, placeChanged)
  // Another theme, another background (said once its colour's transition has ended).
  watch(useTheme().resolvedTheme, placeChanged)

  let observer: ResizeObserver | null = null
  watch(
    options.wrapper,
    (element) => {
      observer?.disconnect()
      observer = null
      if (!element || typeof ResizeObserver === 'undefined') return
      observer = new ResizeObserver(placeChanged)
      observer.observe(element)
    },
    { immediate: true },
  )
  useScopeEnd(() => {
    observer?.disconnect()
    fallback.clear()
    settle.clear()
    keep.clear()
  })
}

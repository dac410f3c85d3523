// Zoom and pan of the viewer stage: fit and 1:1 modes, zoom steps, wheel and trackpad gestures,
// dragging and full screen.
import { ref, type Ref } from 'vue'
import { setFullscreen } from '../bridge/services'
import { readFlag, writeFlag } from '../lib/storage'

export const MIN_ZOOM = 0.1
export const MAX_ZOOM = 10
export const ZOOM_STEP = 1.25
/** Height of the toolbar laid over the top of the stage, px. */
export const TOOLBAR_HEIGHT = 48
export const WHEEL_GESTURE_GAP_MS = 150
export const SWIPE_THRESHOLD = 150
export const FULLSCREEN_REFIT_MS = 300
const FIT_MODE_KEY = 'yarvo-fitMode'

export interface Size {
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

export interface ZoomPanOptions {
  imageWrapper: Ref<HTMLElement | null | undefined>
  imageSize: Ref<Size>
  goToNext: () => void
  goToPrev: () => void
  /** Room kept free on each side of a fitted picture, px (none unless given). */
  fitMargin?: () => number
  /** Clock in ms since 1970 (tests pass their own). */
  now?: () => number
}


/**
 * The zoom after a user's step from `current` towards `wanted`. The limits bound the step, but a
 * fitted zoom may lie beyond them: a step in never makes the picture smaller and a step out never
 * makes it larger, so from beyond a limit a step towards it stays where it is.
 */
export function steppedZoom(current: number, wanted: number): number {
  if (wanted > current) return Math.max(current, Math.min(wanted, MAX_ZOOM))
  if (wanted < current) return Math.min(current, Math.max(wanted, MIN_ZOOM))
  return current
}

/**
 * Zoom that fits a w × h picture into a stage of client size W × H under the toolbar, `margin`
 * px from each of its sides, or null.
 */
export function fittingZoom(stage: Size, picture: Size, margin = 0): number | null {
  if (!(picture.width > 0 && picture.height > 0)) return null
  const width = stage.width - 2 * margin
  const height = stage.height - TOOLBAR_HEIGHT - 2 * margin
  return Math.min(width / picture.width, height / picture.height)
}

export function useZoomPan(options: ZoomPanOptions) {
  const now = options.now ?? Date.now
  const zoom = ref(1)
  const imageOffset = ref<Point>({ x: 0, y: 0 })
  const isDragging = ref(false)
  const dragStart = ref<Point>({ x: 0, y: 0 })
  const fitMode = ref(readFlag(FIT_MODE_KEY, false))
  const isFullscreen = ref(false)

  let swipeAccumulator = 0
  let lastWheelTime = 0
  let swipeTriggered = false

  /** The stage size the current mode was last applied for (a re-fit is due when it differs). */
  let fittedStage: Size | null = null

  function currentFit(): number | null {
    const stage = options.imageWrapper.value
    if (!stage) return null
    const size = { width: stage.clientWidth, height: stage.clientHeight }
    const fit = fittingZoom(size, options.imageSize.value, options.fitMargin?.() ?? 0)
    if (fit !== null) fittedStage = size
    return fit
  }

  function zoomIn() {
    zoom.value = steppedZoom(zoom.value, zoom.value * ZOOM_STEP)
  }

  function zoomOut() {
    zoom.value = steppedZoom(zoom.value, zoom.value / ZOOM_STEP)
  }

  function applyFitMode() {
    const fit = currentFit()
    if (fit === null) return
    zoom.value = fit
    imageOffset.value = { x: 0, y: 0 }
  }

  function apply1to1Mode() {
    const fit = currentFit()
    if (fit === null) return
    zoom.value = Math.min(1, fit)
    imageOffset.value = { x: 0, y: 0 }
  }

  /** Re-applies the current mode (after a new picture or a change of the stage's size). */
  function applyCurrentMode() {
    if (fitMode.value) applyFitMode()
    else apply1to1Mode()
  }

  function zoomReset() {
    fitMode.value = false
    writeFlag(FIT_MODE_KEY, false)
    const fit = currentFit()
    zoom.value = fit === null ? 1 : Math.min(1, fit)
    imageOffset.value = { x: 0, y: 0 }
  }

  function activateFitMode() {
    fitMode.value = true
    writeFlag(FIT_MODE_KEY, true)
    applyFitMode()
  }

  function resetView() {
    zoom.value = 1
    imageOffset.value = { x: 0, y: 0 }
  }

  function handleWheel(event: WheelEvent) {
    event.preventDefault()
    const time = now()
    const gap = time - lastWheelTime
    lastWheelTime = time
    if (gap > WHEEL_GESTURE_GAP_MS) {
      swipeAccumulator = 0
      swipeTriggered = false
    }
    const dx = event.deltaX
    const dy = event.deltaY
    if (Math.abs(dx) > 5 && Math.abs(dx) > 2 * Math.abs(dy)) {
      if (swipeTriggered && Math.abs(dx) < 10) {
        swipeTriggered = false
        swipeAccumulator = 0
      }
      if (swipeTriggered) return
      swipeAccumulator += dx
      if (swipeAccumulator > SWIPE_THRESHOLD) {
        options.goToNext()
        swipeTriggered = true
      } else if (swipeAccumulator < -SWIPE_THRESHOLD) {
        options.goToPrev()
        swipeTriggered = true
      }
      return
    }
    if (Math.abs(dy) <= 2) return
    const stage = options.imageWrapper.value
    if (!stage) return
    const box = stage.getBoundingClientRect()
    const cx = event.clientX - (box.left + box.width / 2)
    const cy = event.clientY - (box.top + box.height / 2)
    const factor = 1 - dy * 0.002
    const next = steppedZoom(zoom.value, zoom.value * factor)
    if (next === zoom.value) return
    const ratio = next / zoom.value
    const offset = imageOffset.value
    imageOffset.value = { x: cx - (cx - offset.x) * ratio, y: cy - (cy - offset.y) * ratio }
    zoom.value = next
  }

  function startDrag(event: MouseEvent) {
    isDragging.value = true
    dragStart.value = { x: event.clientX - imageOffset.value.x, y: event.clientY - imageOffset.value.y }
  }

  function onDrag(event: MouseEvent) {
    if (!isDragging.value) return
    imageOffset.value = { x: event.clientX - dragStart.value.x, y: event.clientY - dragStart.value.y }
  }

  function stopDrag() {
    isDragging.value = false
  }

  async function toggleFullscreen() {
    isFullscreen.value = !isFullscreen.value
    try {
      await setFullscreen(isFullscreen.value)
    } catch {
      return
    }
    setTimeout(applyCurrentMode, FULLSCREEN_REFIT_MS)
  }

  /** Keeps the page's record in step when the window manager changes full screen by itself. */
  function syncFullscreen(on: boolean) {
    if (isFullscreen.value === on) return
    isFullscreen.value = on
    setTimeout(applyCurrentMode, FULLSCREEN_REFIT_MS)
  }

  return {
    zoom,
    imageOffset,
    fittedStageSize: (): Size | null => fittedStage,
    isDragging,
    dragStart,
    fitMode,
    isFullscreen,
    zoomIn,
    zoomOut,
    zoomReset,
    activateFitMode,
    applyFitMode,
    apply1to1Mode,
    applyCurrentMode,
    resetView,
    handleWheel,
    startDrag,
    onDrag,
    stopDrag,
    toggleFullscreen,
    syncFullscreen,
  }
}

export type ZoomPan = ReturnType<typeof useZoomPan>

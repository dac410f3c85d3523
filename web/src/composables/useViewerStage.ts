// The root component's side of the viewer stage: moves through the filtered list, what follows a new
// picture (natural size, the histogram once it is painted, re-fit), the strip's visibility and height, and the delayed
// re-fits after every change of the stage's size.
import { nextTick, ref, type Ref } from 'vue'
import { writeFlag, writeStored } from '../lib/storage'
import type { HistogramData } from '../lib/histogram'
import { usePointerFollow } from './useEventListener'
import { SHOW_THUMBNAILS_KEY, THUMBNAILS_HEIGHT_KEY } from './useLayout'
import type { Size } from './useZoomPan'

export const MIN_THUMBNAILS_HEIGHT = 60
export const MAX_THUMBNAILS_HEIGHT = 300

/** Waits before a re-fit, ms, by what changed the stage. */
export const REFIT_DELAY = {
  pictureLoaded: 10,
  stripResized: 50,
  infoPanelToggled: 250,
  stripToggled: 250,
  fullscreen: 300,
} as const

/** Strip height for a pointer at y in a window of the given inner height. */
export function stripHeightAt(windowHeight: number, pointerY: number): number {
  return Math.max(MIN_THUMBNAILS_HEIGHT, Math.min(MAX_THUMBNAILS_HEIGHT, windowHeight - pointerY))
}

export interface ViewerStageOptions {
  filteredImages: Ref<readonly { path: string }[]>
  currentIndex: Ref<number>
  imageSize: Ref<Size>
  histogramData: Ref<HistogramData | null>
  showThumbnails: Ref<boolean>
  thumbnailsHeight: Ref<number>
  loadImageWithPriority: (path: string) => Promise<unknown>
  /** Re-applies the fit or 1:1 mode (useZoomPan's applyCurrentMode). */
  applyCurrentMode: () => void
  thumbnailsBar?: Ref<{ scrollToIndex: (index: number) => void } | null | undefined>
  /** The metadata edit form, left by every move. */
  exifEditMode?: Ref<boolean>
  /** Whether the strip's resize handle is held (the root's state, when it keeps one). */
  isResizingThumbnails?: Ref<boolean>
  /** Counts the histogram of the picture now on screen, after it is painted (never before). */
  countHistogram?: () => void
}

export function useViewerStage(options: ViewerStageOptions) {
  const { filteredImages, currentIndex } = options
  const isResizingThumbnails = options.isResizingThumbnails ?? ref(false)
  const resize = usePointerFollow()

  function refitAfter(ms: number) {
    setTimeout(options.applyCurrentMode, ms)
  }

  function moveTo(index: number) {
    if (options.exifEditMode) options.exifEditMode.value = false
    currentIndex.value = index
    const image = filteredImages.value[index]
    if (image) void options.loadImageWithPriority(image.path)
    void nextTick(() => options.thumbnailsBar?.value?.scrollToIndex(index))
  }

  const canGoPrev = () => currentIndex.value > 0
  const canGoNext = () => currentIndex.value < filteredImages.value.length - 1

  function goToPrev() {
    if (canGoPrev()) moveTo(currentIndex.value - 1)
  }

  function goToNext() {
    if (canGoNext()) moveTo(currentIndex.value + 1)
  }

  function goToIndex(index: number) {
    if (Number.isInteger(index) && index >= 0 && index < filteredImages.value.length) moveTo(index)
  }

  function handleImageLoad(event: Event) {
    const img = event.target as HTMLImageElement | null
    if (img) {
      options.imageSize.value = { width: img.naturalWidth, height: img.naturalHeight }
      options.countHistogram?.()
    }
    refitAfter(REFIT_DELAY.pictureLoaded)
  }

  function toggleThumbnails() {
    options.showThumbnails.value = !options.showThumbnails.value
    writeFlag(SHOW_THUMBNAILS_KEY, options.showThumbnails.value)
    refitAfter(REFIT_DELAY.stripToggled)
  }

  function onResizeMove(event: MouseEvent) {
    const height = stripHeightAt(window.innerHeight, event.clientY)
    options.thumbnailsHeight.value = height
    writeStored(THUMBNAILS_HEIGHT_KEY, String(height))
  }

  function onResizeEnd() {
    isResizingThumbnails.value = false
    resize.stop()
    refitAfter(REFIT_DELAY.stripResized)
  }

  /** The strip's startResize event: follows the mouse in the window until the button is released. */
  function startThumbnailsResize(event: MouseEvent) {
    event.preventDefault()
    if (isResizingThumbnails.value) return
    isResizingThumbnails.value = true
    resize.start(onResizeMove, onResizeEnd, window)
  }

  return {
    goToPrev,
    goToNext,
    goToIndex,
    canGoPrev,
    canGoNext,
    handleImageLoad,
    toggleThumbnails,
    startThumbnailsResize,
    isResizingThumbnails,
    refitAfter,
  }
}

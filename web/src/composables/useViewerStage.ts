// The root component's side of the viewer stage: moves through the filtered list, what follows a new
// picture (natural size, the histogram once it is painted, re-fit), the strip's visibility and
// height, and the delayed re-fits after every change of the stage's size.
import { nextTick, ref, watch, type Ref } from 'vue'
import { writeFlag, writeStored } from '../lib/storage'
import { useEventListener, usePointerFollow, useScopeEnd, useTimeout } from './useEventListener'
import { SHOW_THUMBNAILS_KEY, THUMBNAILS_HEIGHT_KEY } from './useLayout'
import type { Size } from './useZoomPan'
import { SVG_MEDIA_TYPE } from '../lib/pictureTypes'

export const MIN_THUMBNAILS_HEIGHT = 60
export const MAX_THUMBNAILS_HEIGHT = 300

/** Waits before a re-fit, ms, by what changed the stage. */
export const REFIT_DELAY = {
  pictureLoaded: 10,
  stripResized: 50,
  infoPanelToggled: 250,
  stripToggled: 250,
  fullscreen: 300,
  /** After the last of a run of size changes (a window or sidebar dragged). */
  stageResized: 100,
} as const

/** Strip height for a pointer at y in a window of the given inner height. */
export function stripHeightAt(windowHeight: number, pointerY: number): number {
  return Math.max(MIN_THUMBNAILS_HEIGHT, Math.min(MAX_THUMBNAILS_HEIGHT, windowHeight - pointerY))
}

/**
 * Re-fits whenever the stage element's size differs from the size the picture was last fitted
 * for (window, sidebars, panels, full screen, an edit mode's bar), once a run of changes has
 * settled.
 */
export function useStageResizeRefit(
  stage: Ref<HTMLElement | null | undefined>,
  refit: () => void,
  fittedSize: () => Size | null,
  ms: number = REFIT_DELAY.stageResized,
): void {
  if (typeof ResizeObserver === 'undefined') return
  const timer = useTimeout()
  function check(element: Element | null | undefined) {
    const fitted = fittedSize()
    // Before the first fit there is nothing to keep in step: the picture is fitted as it loads.
    if (!element || fitted === null) return
    if (element.clientWidth === fitted.width && element.clientHeight === fitted.height) {
      timer.clear()
      return
    }
    timer.start(ms, refit)
  }
  const observer = new ResizeObserver((entries) => {
    for (const entry of entries) check(entry.target)
  })
  // The web view may tell the page of a window resize before its observers hear of it.
  useEventListener(window, 'resize', () => check(stage.value))
  watch(
    stage,
    (element, old) => {
      if (old) observer.unobserve(old)
      if (element) observer.observe(element)
    },
    { immediate: true },
  )
  useScopeEnd(() => observer.disconnect())
}

export interface ViewerStageOptions {
  /** The shown list and the position in it. */
  list: { filteredImages: Readonly<Ref<readonly { path: string }[]>>; currentIndex: Ref<number> }
  /** The strip's visibility and height, and whether its resize handle is held (one of its own unless given). */
  layout: { showThumbnails: Ref<boolean>; thumbnailsHeight: Ref<number>; isResizingThumbnails?: Ref<boolean> }
  /** The natural size of the shown picture. */
  imageSize: Ref<Size>
  loadImageWithPriority: (path: string) => Promise<unknown>
  /** Re-applies the fit or 1:1 mode (useZoomPan's applyCurrentMode). */
  applyCurrentMode: () => void
  thumbnailsBar?: Ref<{ scrollToIndex: (index: number) => void } | null | undefined>
  /** The metadata edit form, left by every move. */
  exifEditMode?: Ref<boolean>
  /** Media type of the shown picture's bytes. */
  pictureType?: Ref<string>
  /** The natural size of the picture while the stage draws its screen copy, else null. */
  copyNatural?: () => Size | null
  /** Counts the histogram of the picture now on screen, after it is painted (never before). */
  countHistogram?: () => void
  /** A new picture has loaded on the stage (it is drawn in the next frame). */
  onPictureLoaded?: () => void
  /** A new picture has loaded and been fitted to the stage. */
  onPictureFitted?: () => void
}

/**
 * The natural size of a picture a detached image gives. WebKit sizes an SVG drawn in a laid-out
 * element by that element's box, so the stage's own element cannot tell an SVG's size.
 */
async function detachedSize(src: string): Promise<Size | null> {
  const probe = new Image()
  probe.src = src
  try {
    await probe.decode()
    return { width: probe.naturalWidth, height: probe.naturalHeight }
  } catch {
    return null
  }
}

export function useViewerStage(options: ViewerStageOptions) {
  const { list, layout } = options
  const { filteredImages, currentIndex } = list
  const isResizingThumbnails = layout.isResizingThumbnails ?? ref(false)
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
    options.onPictureLoaded?.()
    const img = event.target as HTMLImageElement | null
    if (img) {
      options.imageSize.value = options.copyNatural?.() ?? { width: img.naturalWidth, height: img.naturalHeight }
      if (options.pictureType?.value === SVG_MEDIA_TYPE) {
        const src = img.src
        void detachedSize(src).then((size) => {
          if (!size || !img.isConnected || img.src !== src) return
          options.imageSize.value = size
          options.applyCurrentMode()
        })
      }
      options.countHistogram?.()
    }
    setTimeout(() => {
      options.applyCurrentMode()
      options.onPictureFitted?.()
    }, REFIT_DELAY.pictureLoaded)
  }

  function toggleThumbnails() {
    layout.showThumbnails.value = !layout.showThumbnails.value
    writeFlag(SHOW_THUMBNAILS_KEY, layout.showThumbnails.value)
    refitAfter(REFIT_DELAY.stripToggled)
  }

  function onResizeMove(event: MouseEvent) {
    const height = stripHeightAt(window.innerHeight, event.clientY)
    layout.thumbnailsHeight.value = height
    writeStored(THUMBNAILS_HEIGHT_KEY, String(height))
  }

  function onResizeEnd() {
    isResizingThumbnails.value = false
    resize.stop()
    refitAfter(REFIT_DELAY.stripResized)
  }

  /** The strip's startResize event: follows the mouse in the window until the button is released. */
  function startThumbnailsResize(event: MouseEvent) {
    if (event.button !== 0) return
    event.preventDefault()
    event.stopPropagation()
    // A press always starts a new resize, even when the last one never heard its release.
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

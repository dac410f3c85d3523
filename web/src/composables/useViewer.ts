// The viewer: the image loader, the thumbnail pass, zoom and pan and the viewer stage put together
// over the image list and the layout. It owns what describes the shown picture (its natural size
// and histogram) and follows each load's result: a new picture starts the view again, a HEIC
// converted for showing gives its thumbnail. Once a picture is shown, its neighbours in the list
// are read ahead and its histogram is counted from a small copy after it is painted. A photo
// shown from its screen copy gets its whole picture once the zoom goes past what the copy shows
// sharply, or an edit mode opens.
import { ref, shallowRef, watch, type Ref } from 'vue'
import { onFullscreenChanged } from '../bridge/services'
import type { HistogramData } from '../lib/histogram'
import { histogramOfPicture } from '../lib/histogramSampler'
import { folderOf } from '../lib/folderPaths'
import { afterNextFrame } from '../lib/afterFrame'
import { pixelRatio } from '../lib/pixelRatio'
import { imageKind } from '../lib/imageNames'
import { useCacheFiles } from './useCacheFiles'
import { useEventListener, useScopeEnd, useTimeout } from './useEventListener'
import type { ImageList } from './useImageList'
import { useImageLoader, type LoadResult } from './useImageLoader'
import type { Layout } from './useLayout'
import { useThumbnails } from './useThumbnails'
import { useStageResizeRefit, useViewerStage } from './useViewerStage'
import { TOOLBAR_HEIGHT, useZoomPan, type Size } from './useZoomPan'

export interface ViewerOptions {
  list: Pick<ImageList, 'images' | 'filteredImages' | 'currentIndex'>
  layout: Pick<Layout, 'showThumbnails' | 'thumbnailsHeight' | 'isResizingThumbnails'>
  imageWrapper: Ref<HTMLElement | null | undefined>
  thumbnailsBar: Ref<{ scrollToIndex: (index: number) => void } | null | undefined>
  /** The metadata edit form, left by every move. */
  exifEditMode?: Ref<boolean>
  /** True while an edit mode is open: it works on the whole picture, never on its screen copy. */
  editModeOpen?: () => boolean
}

/** Wait, ms, before the neighbours of a shown photo are read when the stage never draws it. */
export const READ_AHEAD_FALLBACK_MS = 1000
/** Room kept around a picture fitted in an edit mode, px: the crop box's corner handles stand out of it. */
export const EDIT_FIT_MARGIN = 16

/**
 * True when a copy `copyWidth` pixels wide shows a picture `naturalWidth` wide at `zoom` as
 * sharply as the picture itself would (a pixel of rounding allowed).
 */
export function copyIsSharpEnough(copyWidth: number, naturalWidth: number, zoom: number, ratio: number): boolean {
  return naturalWidth * zoom * ratio <= copyWidth + 1
}

export function useViewer(options: ViewerOptions) {
  const { list, layout } = options
  const imageSize = ref<Size>({ width: 0, height: 0 })
  const histogramData = shallowRef<HistogramData | null>(null)
  /** The shown picture has loaded and been fitted: its zoom says what the stage needs from then on. */
  const pictureFitted = ref(false)
  const kindOf = (path: string) => imageKind(path)

  const files = useCacheFiles()
  const loader = useImageLoader({
    files,
    kindOf,
    // The box a picture is fitted into, in device pixels: the largest the stage can be in this
    // window (the strip, the side panels and the info panel only make it smaller), so that a
    // copy stays sharp at fit whatever is shown beside it.
    copyBox: () => {
      if (typeof window === 'undefined' || !(window.innerWidth > 0 && window.innerHeight > TOOLBAR_HEIGHT)) return null
      const ratio = pixelRatio()
      return { width: window.innerWidth * ratio, height: (window.innerHeight - TOOLBAR_HEIGHT) * ratio }
    },
    // A photo shown from the read-ahead whose file changed since it was read is read again.
    onShownStale: (path) => void loadImage(path),
    // The first frame of a new picture is laid out at its own size and the current mode's zoom.
    onNewPicture: (size) => {
      // The previous picture's histogram does not describe this one: none until it is counted.
      histogramData.value = null
      pictureFitted.value = false
      zoomPan.resetView()
      // Nor its size: none until this one is drawn (never, when it cannot be read).
      imageSize.value = size ?? { width: 0, height: 0 }
      if (size) zoomPan.applyCurrentMode()
    },
  })
  const thumbnails = useThumbnails({
    images: list.images,
    files,
    kindOf,
    paused: loader.priorityLoadActive,
    shownPath: loader.requestedPath,
    // A file made anew (an edit): a picture of it kept for the next move is stale.
    onFileChanged: (path) => loader.dropReadAhead([path]),
  })
  const zoomPan = useZoomPan({
    imageWrapper: options.imageWrapper,
    imageSize,
    goToNext: () => stage.goToNext(),
    goToPrev: () => stage.goToPrev(),
    fitMargin: () => (options.editModeOpen?.() ? EDIT_FIT_MARGIN : 0),
  })

  /** The photos beside the shown one in the list, the next first. */
  function neighbours(path: string): string[] {
    const shown = list.filteredImages.value
    const at = shown.findIndex((image) => image.path === path)
    if (at < 0) return []
    return [shown[at + 1]?.path, shown[at - 1]?.path].filter((p): p is string => !!p)
  }

  /** Runs after the frame being drawn now has been painted. */
  const afterPaint = (run: () => void) => void afterNextFrame(run)

  // The neighbours of a shown photo are read once its picture is on screen, so that their bytes
  // and decoding do not compete with its first frame; a picture the stage never draws (the mosaic
  // is open, or it cannot be shown) lets them go ahead after a while.
  const aheadTimer = useTimeout()
  let aheadOf: string | null = null
  function readAheadOf(path: string) {
    if (aheadOf !== path) return
    aheadOf = null
    aheadTimer.clear()
    loader.readAhead(neighbours(path))
  }
  /** The load whose picture the stage has put on screen last (it may do so before the load ends). */
  let onStage: LoadResult | null = null
  function readAheadSoon(result: LoadResult) {
    aheadOf = result.path
    loader.keepOnly(neighbours(result.path))
    if (loader.stageSrc.value === null) return readAheadOf(result.path)
    if (onStage === result) return afterPaint(() => readAheadOf(result.path))
    aheadTimer.start(READ_AHEAD_FALLBACK_MS, () => readAheadOf(result.path))
  }
  /** The stage has loaded the shown picture: its neighbours follow once it is painted. */
  function pictureOnStage() {
    onStage = loader.lastShown.value
    const path = aheadOf
    if (path !== null && path === loader.loadedPath.value) afterPaint(() => readAheadOf(path))
  }

  function follow(result: LoadResult): LoadResult {
    if (result.converted) {
      void thumbnails.generateAndCacheThumbnail(result.path, result.converted.jpeg, result.converted.stamp)
    }
    if (result.shown) readAheadSoon(result)
    return result
  }

  // Another folder: every neighbour kept is dropped; the same folder listed again keeps those
  // still in it.
  watch(list.images, (images, before) => {
    const folder = (list: readonly { path: string }[]) => (list.length ? folderOf(list[0].path) : null)
    if (folder(images) !== folder(before ?? [])) return loader.dropReadAhead()
    const present = new Set(images.map((image) => image.path))
    loader.dropReadAhead(loader.readAheadPaths().filter((path) => !present.has(path)))
  })

  /**
   * Counts the shown picture's histogram once the frame with it has been drawn, from its screen
   * copy where it has one, sampled at the size the whole picture gives.
   */
  function countHistogram() {
    const picture = loader.sampledPicture.value
    const size = loader.pictureSize.value ?? imageSize.value
    if (!picture) return
    afterPaint(async () => {
      if (loader.sampledPicture.value !== picture) return
      const histogram = await histogramOfPicture(picture, size.width, size.height)
      if (histogram !== undefined && loader.sampledPicture.value === picture) histogramData.value = histogram
    })
  }

  // The whole picture takes the copy's place once the copy is not enough.
  watch(
    () => {
      const copy = loader.copySize.value
      if (!copy || loader.fullPictureWanted.value) return false
      if (options.editModeOpen?.()) return true
      return pictureFitted.value && !copyIsSharpEnough(copy.width, imageSize.value.width, zoomPan.zoom.value, pixelRatio())
    },
    (needed) => {
      if (needed) loader.showFullPicture()
    },
  )

  /** Shows an image of the list. */
  const loadImage = async (path: string) => follow(await loader.loadImage(path))
  /** Shows an image for a navigation (the thumbnail pass waits meanwhile). */
  const loadImageWithPriority = async (path: string) => follow(await loader.loadImageWithPriority(path))

  const stage = useViewerStage({
    list,
    layout,
    imageSize,
    loadImageWithPriority,
    applyCurrentMode: zoomPan.applyCurrentMode,
    thumbnailsBar: options.thumbnailsBar,
    exifEditMode: options.exifEditMode,
    countHistogram,
    onPictureFitted: () => (pictureFitted.value = true),
    onPictureLoaded: pictureOnStage,
    pictureType: loader.currentImageType,
    // Drawn from its copy, a picture's element does not know the picture's own size.
    copyNatural: () => (loader.stageSrc.value !== null && loader.stageSrc.value === loader.copySrc.value ? loader.pictureSize.value : null),
  })

  // A stage of a new size (the window, a panel, an edit mode's bar coming or going): the picture
  // is fitted to it again and the neighbours' copies are made again for it.
  const refitResized = () => {
    zoomPan.applyCurrentMode()
    const shown = loader.loadedPath.value
    if (shown !== null && aheadOf === null) loader.readAhead(neighbours(shown))
  }
  useStageResizeRefit(options.imageWrapper, refitResized, zoomPan.fittedStageSize)

  // Dragging the picture follows the mouse over the whole window.
  useEventListener(window, 'mousemove', zoomPan.onDrag)
  useEventListener(window, 'mouseup', zoomPan.stopDrag)

  let disposed = false
  let dropFullscreen: (() => void) | null = null
  onFullscreenChanged(zoomPan.syncFullscreen)
    .then((drop) => (disposed ? drop() : (dropFullscreen = drop)))
    .catch(() => {})
  useScopeEnd(() => {
    disposed = true
    dropFullscreen?.()
  })

  return {
    imageSize,
    /** The shown picture has loaded and been fitted to the stage. */
    pictureFitted,
    histogramData,
    files,
    loader,
    thumbnails,
    zoomPan,
    stage,
    loadImage,
    loadImageWithPriority,
    scrollToIndex: (index: number) => options.thumbnailsBar.value?.scrollToIndex(index),
  }
}

export type Viewer = ReturnType<typeof useViewer>

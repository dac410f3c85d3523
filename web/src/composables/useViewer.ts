// Puts the image loader, zoom and pan and the viewer stage together on the central state, and
// plugs their operations into the root's hooks.
import { computed, onBeforeUnmount, onMounted, type Ref } from 'vue'
import { onFullscreenChanged } from '../bridge/services'
import type { AppState } from './useAppState'
import { useImageCache } from './useImageCache'
import { useViewerStage } from './useViewerStage'
import { useZoomPan } from './useZoomPan'

export interface ViewerRefs {
  imageWrapper: Ref<HTMLElement | null | undefined>
  thumbnailsBar: Ref<{ scrollToIndex: (index: number) => void } | null | undefined>
  /** The metadata edit form, left by every move (when the information panel provides it). */
  exifEditMode?: Ref<boolean>
  /** True while the crop, adjust or filter mode owns the mouse on the stage. */
  stageBusy?: () => boolean
  resolveGpsLocation?: () => void
}

export function useViewer(app: AppState, refs: ViewerRefs) {
  const zoomPan = useZoomPan({
    imageWrapper: refs.imageWrapper,
    imageSize: app.imageSize,
    goToNext: () => stage.goToNext(),
    goToPrev: () => stage.goToPrev(),
  })
  const cache = useImageCache({
    images: app.images,
    currentImageSrc: app.currentImageSrc,
    fileSize: app.fileSize,
    exifData: app.exifData,
    resetView: zoomPan.resetView,
    resolveGpsLocation: () => refs.resolveGpsLocation?.(),
  })
  const stage = useViewerStage({
    filteredImages: app.filteredImages,
    currentIndex: app.currentIndex,
    imageSize: app.imageSize,
    histogramData: app.histogramData,
    showThumbnails: app.showThumbnails,
    thumbnailsHeight: app.thumbnailsHeight,
    isResizingThumbnails: app.isResizingThumbnails,
    loadImageWithPriority: cache.loadImageWithPriority,
    applyCurrentMode: zoomPan.applyCurrentMode,
    thumbnailsBar: refs.thumbnailsBar,
    exifEditMode: refs.exifEditMode,
  })

  const { hooks } = app
  hooks.loadImage = cache.loadImage
  hooks.loadThumbnails = cache.loadThumbnails
  hooks.initCacheDir = cache.initCacheDir
  hooks.clearCurrentImage = cache.clearCurrentImage
  hooks.scrollToIndex = (index) => refs.thumbnailsBar.value?.scrollToIndex(index)
  const previousMove = hooks.onMouseMove
  const previousUp = hooks.onMouseUp
  hooks.onMouseMove = (event) => {
    previousMove(event)
    zoomPan.onDrag(event)
  }
  hooks.onMouseUp = (event) => {
    previousUp(event)
    zoomPan.stopDrag()
  }

  /** The main column's wheel events (the strip and the mosaic keep theirs). */
  function onWheel(event: WheelEvent) {
    zoomPan.handleWheel(event)
  }

  function onStageMouseDown(event: MouseEvent) {
    if (refs.stageBusy?.()) return
    zoomPan.startDrag(event)
  }

  const showPrev = computed(() => !app.mosaicMode.value && app.canGoPrev.value)
  const showNext = computed(() => !app.mosaicMode.value && app.canGoNext.value)
  /** The message shown instead of the picture, only while it belongs to the current image. */
  const errorKey = computed(() => cache.imageLoadError.value)

  let dropFullscreen: (() => void) | null = null
  let disposed = false
  onMounted(() => {
    onFullscreenChanged(zoomPan.syncFullscreen)
      .then((drop) => (disposed ? drop() : (dropFullscreen = drop)))
      .catch(() => {})
  })
  onBeforeUnmount(() => {
    disposed = true
    dropFullscreen?.()
    cache.dispose()
  })

  return { cache, zoomPan, stage, onWheel, onStageMouseDown, showPrev, showNext, errorKey }
}

export type Viewer = ReturnType<typeof useViewer>

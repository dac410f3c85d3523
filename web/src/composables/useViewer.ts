// The viewer: the image loader, the thumbnail pass, zoom and pan and the viewer stage put together
// over the image list and the layout. It owns what describes the shown picture (its natural size
// and histogram) and follows each load's result: a new picture starts the view again, a HEIC
// converted for showing gives its thumbnail.
import { ref, shallowRef, type Ref } from 'vue'
import { onFullscreenChanged } from '../bridge/services'
import type { HistogramData } from '../lib/histogram'
import { imageKind } from '../lib/imageNames'
import { useCacheFiles } from './useCacheFiles'
import { useEventListener, useScopeEnd } from './useEventListener'
import type { ImageList } from './useImageList'
import { useImageLoader, type LoadResult } from './useImageLoader'
import type { Layout } from './useLayout'
import { useThumbnails } from './useThumbnails'
import { useViewerStage } from './useViewerStage'
import { useZoomPan, type Size } from './useZoomPan'

export interface ViewerOptions {
  list: Pick<ImageList, 'images' | 'filteredImages' | 'currentIndex'>
  layout: Pick<Layout, 'showThumbnails' | 'thumbnailsHeight' | 'isResizingThumbnails'>
  imageWrapper: Ref<HTMLElement | null | undefined>
  thumbnailsBar: Ref<{ scrollToIndex: (index: number) => void } | null | undefined>
  /** The metadata edit form, left by every move. */
  exifEditMode?: Ref<boolean>
}

export function useViewer(options: ViewerOptions) {
  const { list, layout } = options
  const imageSize = ref<Size>({ width: 0, height: 0 })
  const histogramData = shallowRef<HistogramData | null>(null)
  const kindOf = (path: string) => imageKind(path)

  const files = useCacheFiles()
  const loader = useImageLoader({ files, kindOf })
  const thumbnails = useThumbnails({ images: list.images, files, kindOf, paused: loader.priorityLoadActive })
  const zoomPan = useZoomPan({
    imageWrapper: options.imageWrapper,
    imageSize,
    goToNext: () => stage.goToNext(),
    goToPrev: () => stage.goToPrev(),
  })

  function follow(result: LoadResult): LoadResult {
    if (result.converted) {
      void thumbnails.generateAndCacheThumbnail(result.path, result.converted.jpeg, result.converted.stamp)
    }
    if (result.shown && result.pictureChanged) zoomPan.resetView()
    return result
  }

  /** Shows an image of the list. */
  const loadImage = async (path: string) => follow(await loader.loadImage(path))
  /** Shows an image for a navigation (the thumbnail pass waits meanwhile). */
  const loadImageWithPriority = async (path: string) => follow(await loader.loadImageWithPriority(path))

  const stage = useViewerStage({
    filteredImages: list.filteredImages,
    currentIndex: list.currentIndex,
    imageSize,
    histogramData,
    showThumbnails: layout.showThumbnails,
    thumbnailsHeight: layout.thumbnailsHeight,
    isResizingThumbnails: layout.isResizingThumbnails,
    loadImageWithPriority,
    applyCurrentMode: zoomPan.applyCurrentMode,
    thumbnailsBar: options.thumbnailsBar,
    exifEditMode: options.exifEditMode,
  })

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

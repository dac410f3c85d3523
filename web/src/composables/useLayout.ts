// The layout preferences: the folder tree sidebar (shown, width, resizing), the favourites panel's
// place beside it, and the thumbnail strip (shown, height, resizing).
import { ref } from 'vue'
import { clamp, readFlag, readInteger, writeFlag, writeStored } from '../lib/storage'
import { usePointerFollow } from './useEventListener'

export const FILE_TREE_MIN_WIDTH = 200
export const FILE_TREE_MAX_WIDTH = 500
export const FILE_TREE_DEFAULT_WIDTH = 280

export const SHOW_FILE_TREE_KEY = 'yarvo-showFileTree'
const FILE_TREE_WIDTH_KEY = 'yarvo-fileTreeWidth'
export const SHOW_FAVORITES_KEY = 'yarvo-showFavoritesPanel'
// The strip's keys: read here, written by the viewer stage when the strip is toggled or resized.
export const SHOW_THUMBNAILS_KEY = 'yarvo-showThumbnails'
export const THUMBNAILS_HEIGHT_KEY = 'yarvo-thumbnailsHeight'

export function useLayout() {
  const showFileTree = ref(readFlag(SHOW_FILE_TREE_KEY, false))
  const fileTreeWidth = ref(
    clamp(readInteger(FILE_TREE_WIDTH_KEY, FILE_TREE_DEFAULT_WIDTH), FILE_TREE_MIN_WIDTH, FILE_TREE_MAX_WIDTH),
  )
  const isResizingFileTree = ref(false)
  const showFavoritesPanel = ref(readFlag(SHOW_FAVORITES_KEY, false))
  const showThumbnails = ref(readFlag(SHOW_THUMBNAILS_KEY, true))
  const thumbnailsHeight = ref(readInteger(THUMBNAILS_HEIGHT_KEY, 100))
  const isResizingThumbnails = ref(false)
  const resize = usePointerFollow()

  /** Shows or hides the tree; showing it hides the favourites panel, which shares its side. */
  function toggleFileTree(): void {
    showFileTree.value = !showFileTree.value
    writeFlag(SHOW_FILE_TREE_KEY, showFileTree.value)
    if (!showFileTree.value) return
    if (showFavoritesPanel.value) {
      showFavoritesPanel.value = false
      writeFlag(SHOW_FAVORITES_KEY, false)
    }
  }

  /** The tree's resize handle: the width follows the pointer until the button is released. */
  function startFileTreeResize(event: MouseEvent): void {
    event.preventDefault()
    isResizingFileTree.value = true
    resize.start(
      (e) => {
        if (!isResizingFileTree.value) return
        fileTreeWidth.value = clamp(e.clientX, FILE_TREE_MIN_WIDTH, FILE_TREE_MAX_WIDTH)
        writeStored(FILE_TREE_WIDTH_KEY, String(fileTreeWidth.value))
      },
      () => {
        isResizingFileTree.value = false
        resize.stop()
      },
    )
  }

  return {
    showFileTree,
    fileTreeWidth,
    isResizingFileTree,
    showFavoritesPanel,
    showThumbnails,
    thumbnailsHeight,
    isResizingThumbnails,
    toggleFileTree,
    startFileTreeResize,
  }
}

export type Layout = ReturnType<typeof useLayout>

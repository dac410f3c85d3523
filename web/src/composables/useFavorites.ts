// The favourites sidebar as App drives it: shown or not, its width and resize, and the rating and
// album views that replace the image list.
import { getCurrentScope, onScopeDispose, ref, type Ref } from 'vue'
import { nameOf, type ImageItem } from '../lib/folderPaths'
import { followPointer } from '../lib/followPointer'
import { clamp, readFlag, readInteger, writeStored } from '../lib/storage'
import { SHOW_FAVORITES_KEY, SHOW_FILE_TREE_KEY } from './useLayout'

export const FAVORITES_MIN_WIDTH = 180
export const FAVORITES_MAX_WIDTH = 500
export const FAVORITES_DEFAULT_WIDTH = 260
const FAVORITES_WIDTH_KEY = 'yarvo-favoritesPanelWidth'

export type FavoritesView = null | { kind: 'rating'; minStars: number } | { kind: 'album'; id: string }

export interface FavoritesOptions {
  /** The folder sidebar's shown flag; the two sidebars are never shown together. */
  showFileTree: Ref<boolean>
  images: Ref<readonly ImageItem[]>
  filteredImages: Readonly<Ref<readonly ImageItem[]>>
  currentIndex: Ref<number>
  loadImage(path: string): unknown
  clearCurrentImage(): void
  clearSelection(): void
  /** Starts a thumbnail pass over the list (the view's pictures come from any folder); never waited. */
  loadThumbnails(): Promise<void>
  ratings: { getImagesByRating(level: number): string[] }
  albums: { getAlbum(id: string): { images: readonly string[] } | undefined }
  /** The sidebar's shown flag, when the layout keeps it (the folder sidebar hides it). */
  showFavoritesPanel?: Ref<boolean>
}

/** An image of a view: its name is the text after the path's last "/", or the whole path. */
export function viewItem(path: string): ImageItem {
  return { name: nameOf(path) || path, path }
}

export function useFavorites(options: FavoritesOptions) {
  const showFavoritesPanel = options.showFavoritesPanel ?? ref(readFlag(SHOW_FAVORITES_KEY, false))
  const favoritesPanelWidth = ref(readInteger(FAVORITES_WIDTH_KEY, FAVORITES_DEFAULT_WIDTH))
  const favoritesView = ref<FavoritesView>(null)

  /** The B key, the toolbar's heart and the sidebar's close button. */
  function toggleFavoritesPanel() {
    showFavoritesPanel.value = !showFavoritesPanel.value
    writeStored(SHOW_FAVORITES_KEY, String(showFavoritesPanel.value))
    if (showFavoritesPanel.value && options.showFileTree.value) {
      options.showFileTree.value = false
      writeStored(SHOW_FILE_TREE_KEY, 'false')
    }
    if (!showFavoritesPanel.value && favoritesView.value !== null) {
      favoritesView.value = null
      options.clearSelection()
    }
  }

  /** The folder sidebar was shown: this one gives way, and an open view stays. */
  function hideForFileTree() {
    if (!showFavoritesPanel.value) return
    showFavoritesPanel.value = false
    writeStored(SHOW_FAVORITES_KEY, 'false')
  }

  function showView(view: FavoritesView, paths: readonly string[]) {
    favoritesView.value = view
    options.images.value = paths.map(viewItem)
    options.currentIndex.value = 0
    const first = options.filteredImages.value[0]
    const shown = first ? options.loadImage(first.path) : options.clearCurrentImage()
    void Promise.resolve(shown).then(() => options.loadThumbnails(), () => options.loadThumbnails())
  }

  function openRatingView(level: number) {
    showView({ kind: 'rating', minStars: level }, options.ratings.getImagesByRating(level))
  }

  function openAlbumView(id: string) {
    const album = options.albums.getAlbum(id)
    if (album) showView({ kind: 'album', id }, album.images)
  }

  let stopResize: (() => void) | null = null

  function startResize(event: MouseEvent) {
    stopResize?.()
    const startX = event.clientX
    const startWidth = favoritesPanelWidth.value
    stopResize = followPointer(
      (move) => {
        favoritesPanelWidth.value = clamp(startWidth + move.clientX - startX, FAVORITES_MIN_WIDTH, FAVORITES_MAX_WIDTH)
      },
      () => {
        stopResize?.()
        stopResize = null
        writeStored(FAVORITES_WIDTH_KEY, String(favoritesPanelWidth.value))
      },
    )
  }

  if (getCurrentScope()) onScopeDispose(() => stopResize?.())

  return {
    showFavoritesPanel, favoritesPanelWidth, favoritesView,
    toggleFavoritesPanel, hideForFileTree, openRatingView, openAlbumView, startResize,
  }
}

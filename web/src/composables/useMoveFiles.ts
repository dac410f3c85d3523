// Moving the selection into a folder of the tree: the request, then the list, the shown image,
// the thumbnails, the listings, the ratings and the albums brought in line with the answer.
import type { Ref } from 'vue'
import type { MessageKey } from '../i18n'
import type { ImageItem } from '../lib/folderPaths'
import type { PathMove } from '../lib/favorites'
import { indexAfterRemoval, sourcesForMove } from '../lib/moves'
import type { MoveFilesResult } from '../bridge/commands'

export interface MoveFilesOptions {
  selection: { getSelectedPaths(): string[]; clearSelection(): void }
  ratings: { followMoves(moves: readonly PathMove[]): void }
  albums: { followMoves(moves: readonly PathMove[]): void }
  images: Ref<readonly ImageItem[]>
  filteredImages: Readonly<Ref<readonly ImageItem[]>>
  currentIndex: Ref<number>
  currentFolder: Readonly<Ref<string | null>>
  /** Sends the move command; resolves with its answer. */
  moveFiles(sources: readonly string[], destinationDir: string): Promise<MoveFilesResult>
  loadImage(path: string): unknown
  clearCurrentImage(): void
  /** Releases and forgets the thumbnails of these paths. */
  forgetThumbnails(paths: readonly string[]): void
  /** Drops a folder's cached listing, so that its next listing reads the disk. */
  forgetListing(folder: string): void
  /** Reads a folder's children anew for the tree. */
  loadFolderChildren(folder: string): unknown
  showToast(text: string): void
  t(key: MessageKey, params?: Record<string, string | number>): string
}

export function useMoveFiles(options: MoveFilesOptions) {
  const { images, filteredImages, currentIndex } = options

  function afterMove(moved: readonly PathMove[], folder: string) {
    const sources = new Set(moved.map((entry) => entry.source))
    images.value = images.value.filter((image) => !sources.has(image.path))
    const list = filteredImages.value
    if (list.length > 0) {
      currentIndex.value = indexAfterRemoval(currentIndex.value, list.length)
      options.loadImage(list[currentIndex.value].path)
    } else {
      currentIndex.value = 0
      options.clearCurrentImage()
    }
    options.forgetThumbnails([...sources])
    options.forgetListing(folder)
    void options.loadFolderChildren(folder)
    if (options.currentFolder.value !== null) options.forgetListing(options.currentFolder.value)
    options.ratings.followMoves(moved)
    options.albums.followMoves(moved)
    options.selection.clearSelection()
    options.showToast(options.t('imagesMoved', { n: String(moved.length) }))
  }

  /** Moves the selection into `folder`; the sources are taken at once, the answer handled when it comes. */
  async function moveSelectionTo(folder: string): Promise<void> {
    const sources = sourcesForMove(options.selection.getSelectedPaths(), folder)
    if (sources.length === 0) return
    let answer: MoveFilesResult
    try {
      answer = await options.moveFiles(sources, folder)
    } catch (error) {
      console.error('Move files failed:', error)
      options.showToast(options.t('moveError'))
      return
    }
    if (answer.moved.length > 0) afterMove(answer.moved, folder)
    if (answer.error !== null) console.error('Move error:', answer.error)
  }

  return { moveSelectionTo }
}

// Moving the selection into a folder of the tree: the request, then the list, the shown image,
// the thumbnails, the listings, the ratings and the albums brought in line with the answer. A file
// that was not moved because it has gone from the disk leaves the list as well; the notice says how
// many were moved and, when some were not, how many and why.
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
  /** Whether a file is on disk. */
  fileExists(path: string): Promise<boolean>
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

  /** Of these files, the ones no longer on disk; a question that fails counts as on disk. */
  async function goneOf(paths: readonly string[]): Promise<string[]> {
    const there = await Promise.all(paths.map((path) => options.fileExists(path).catch(() => true)))
    return paths.filter((_, at) => !there[at])
  }

  /** Takes the moved files and the files that have gone out of the list. */
  function afterMove(moved: readonly PathMove[], gone: readonly string[], folder: string) {
    const sources = new Set([...moved.map((entry) => entry.source), ...gone])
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
    if (moved.length > 0) {
      options.forgetListing(folder)
      void options.loadFolderChildren(folder)
    }
    if (options.currentFolder.value !== null) options.forgetListing(options.currentFolder.value)
    options.ratings.followMoves(moved)
    options.albums.followMoves(moved)
    options.selection.clearSelection()
  }

  /** The notice after an answer: how many moved, and when some did not, how many and why. */
  function notice(moved: number, notMoved: number, error: string | null): string {
    const { t } = options
    if (error === null) return t('imagesMoved', { n: String(moved) })
    if (moved === 0) return `${t('imagesNotMoved', { count: String(notMoved) })}: ${error}`
    return `${t('imagesPartlyMoved', { n: String(moved), count: String(notMoved) })}: ${error}`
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
    let gone: string[] = []
    if (answer.error !== null) {
      console.error('Move error:', answer.error)
      const moved = new Set(answer.moved.map((entry) => entry.source))
      gone = await goneOf(sources.filter((path) => !moved.has(path)))
    }
    if (answer.moved.length > 0 || gone.length > 0) afterMove(answer.moved, gone, folder)
    options.showToast(notice(answer.moved.length, sources.length - answer.moved.length, answer.error))
  }

  return { moveSelectionTo }
}

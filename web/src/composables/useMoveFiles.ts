// Moving the selection into a folder of the tree: the request, then the list, the shown image,
// the thumbnails, the listings, the ratings and the albums brought in line with the answer. A file
// that was not moved because it has gone from the disk leaves the list as well; the notice says how
// many were moved and, when some were not, how many and why.
import type { Ref } from 'vue'
import * as core from '../bridge/commands'
import type { MoveFilesResult } from '../bridge/commands'
import type { ImageItem } from '../lib/folderPaths'
import type { PathMove } from '../lib/favorites'
import { indexAfterRemoval, sourcesForMove } from '../lib/moves'
import { useLocale, type Translate } from './useLocale'

export interface MoveFilesOptions {
  selection: { getSelectedPaths(): string[]; clearSelection(): void }
  ratings: { followMoves(moves: readonly PathMove[]): void }
  albums: { followMoves(moves: readonly PathMove[]): void }
  /** The unfiltered list, the shown list and the position in it. */
  list: {
    images: Ref<readonly ImageItem[]>
    filteredImages: Readonly<Ref<readonly ImageItem[]>>
    currentIndex: Ref<number>
  }
  /** How an image of the list is shown, or none. */
  viewer: { loadImage(path: string): unknown; clearCurrentImage(): void }
  /** The open folder. */
  currentFolder: Readonly<Ref<string | null>>
  /** Releases and forgets the thumbnails of these paths. */
  thumbnails: { forgetThumbnails(paths: readonly string[]): void }
  /** Drops a folder's cached listing, so that its next listing reads the disk. */
  listings: { forget(folder: string): void }
  /** Reads a folder's children anew for the tree. */
  tree: { loadFolderChildren(folder: string): unknown }
  showToast(text: string): void
  /** The interface's texts; the current language's unless given. */
  t?: Translate
  /** Sends the move command; resolves with its answer (the core's unless given). */
  moveFiles?: (sources: readonly string[], destinationDir: string) => Promise<MoveFilesResult>
  /** Whether a file is on disk (the core's answer unless given). */
  fileExists?: (path: string) => Promise<boolean>
}

export function useMoveFiles(options: MoveFilesOptions) {
  const { list, viewer } = options
  const { images, filteredImages, currentIndex } = list
  const t = options.t ?? useLocale().t
  const moveFiles = options.moveFiles ?? core.moveFiles
  const fileExists = options.fileExists ?? core.fileExists

  /** Of these files, the ones no longer on disk; a question that fails counts as on disk. */
  async function goneOf(paths: readonly string[]): Promise<string[]> {
    const there = await Promise.all(paths.map((path) => fileExists(path).catch(() => true)))
    return paths.filter((_, at) => !there[at])
  }

  /** Takes the moved files and the files that have gone out of the list. */
  function afterMove(moved: readonly PathMove[], gone: readonly string[], folder: string) {
    const sources = new Set([...moved.map((entry) => entry.source), ...gone])
    images.value = images.value.filter((image) => !sources.has(image.path))
    const shown = filteredImages.value
    if (shown.length > 0) {
      currentIndex.value = indexAfterRemoval(currentIndex.value, shown.length)
      viewer.loadImage(shown[currentIndex.value].path)
    } else {
      currentIndex.value = 0
      viewer.clearCurrentImage()
    }
    options.thumbnails.forgetThumbnails([...sources])
    if (moved.length > 0) {
      options.listings.forget(folder)
      void options.tree.loadFolderChildren(folder)
    }
    if (options.currentFolder.value !== null) options.listings.forget(options.currentFolder.value)
    options.ratings.followMoves(moved)
    options.albums.followMoves(moved)
    options.selection.clearSelection()
  }

  /** The notice after an answer: how many moved, and when some did not, how many and why. */
  function notice(moved: number, notMoved: number, error: string | null): string {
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
      answer = await moveFiles(sources, folder)
    } catch (error) {
      console.error('Move files failed:', error)
      options.showToast(t('moveError'))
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

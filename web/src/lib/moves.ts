// Moving a selection of images into a folder: which sources to send, where the position lands.
import { folderOf, normalizeFolder } from './folderPaths'

/**
 * The selected paths worth moving into `destinationDir`: a file already in that folder stays where
 * it is (moving it onto itself would only give it a numbered name).
 */
export function sourcesForMove(selected: readonly string[], destinationDir: string): string[] {
  const target = normalizeFolder(destinationDir)
  return selected.filter((path) => folderOf(path) !== target)
}

/** Where the current position lands in a list of `length` images: kept, or the last one. */
export function indexAfterRemoval(index: number, length: number): number {
  return length === 0 ? 0 : Math.min(index, length - 1)
}

// Moving a selection of images into a folder: which sources to send and how to read the answer.
import { folderOf, normalizeFolder } from '../composables/folderPaths'
import type { PathMove } from './favorites'

/** The answer of the move command. */
export interface MoveFilesResult {
  success: boolean
  moved: PathMove[]
  error: string | null
}

/**
 * The selected paths worth moving into `destinationDir`: a file already in that folder stays where
 * it is (moving it onto itself would only give it a numbered name).
 */
export function sourcesForMove(selected: readonly string[], destinationDir: string): string[] {
  const target = normalizeFolder(destinationDir)
  return selected.filter((path) => folderOf(path) !== target)
}

/** The well-formed entries of the answer's `moved` list. */
export function movedEntries(answer: unknown): PathMove[] {
  const moved = (answer as { moved?: unknown } | null)?.moved
  if (!Array.isArray(moved)) return []
  return moved.filter(
    (entry): entry is PathMove =>
      typeof entry === 'object' && entry !== null &&
      typeof (entry as PathMove).source === 'string' && typeof (entry as PathMove).destination === 'string',
  )
}

/** The answer's error text, if it has one. */
export function moveErrorText(answer: unknown): string | null {
  const error = (answer as { error?: unknown } | null)?.error
  return error === undefined || error === null ? null : String(error)
}

/** Where the current position lands in a list of `length` images: kept, or the last one. */
export function indexAfterRemoval(index: number, length: number): number {
  return length === 0 ? 0 : Math.min(index, length - 1)
}

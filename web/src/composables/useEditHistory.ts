// The edit history: one undo list and one redo list of recorded changes, most recent last. The two
// lists together hold at most MAX_HISTORY entries; entries only move between them. Nothing is
// stored on disk.
import { computed, shallowRef, triggerRef } from 'vue'
import type { FilterType } from '../lib/pixelPreview'

export const MAX_HISTORY = 20

export type EditType = 'rotate' | 'flip' | 'crop' | 'adjust' | 'filter' | 'exif' | 'delete'

/** One recorded change. A mutable record: a redo gives it a new copy (and, for a HEIC change, the
 * path it wrote again). */
export interface EditHistoryEntry {
  type: EditType
  /** The file the change wrote (for a change of a HEIC picture, the JPEG written beside it). */
  imagePath: string
  /** The copy taken just before the change (after a redo: just before the redo). */
  cachedCopyPath: string
  degrees?: number
  direction?: 'horizontal' | 'vertical'
  cropData?: { x: number; y: number; width: number; height: number }
  adjustData?: { brightness: number; contrast: number; saturation: number }
  filterData?: { filterType: FilterType; intensity: number }
  exifAction?: 'edit' | 'strip'
  exifChanges?: Record<string, string | null>
  /** Delete: position in the unfiltered list when it was deleted, and the entry's name. */
  imageIndex?: number
  imageName?: string
  /** A change made through a HEIC variant: the list entry of the HEIC picture it came from. */
  heicSource?: { path: string; name: string }
}

export function useEditHistory() {
  const undoStack = shallowRef<EditHistoryEntry[]>([])
  const redoStack = shallowRef<EditHistoryEntry[]>([])
  const canUndo = computed(() => undoStack.value.length > 0)
  const canRedo = computed(() => redoStack.value.length > 0)

  function changed() {
    triggerRef(undoStack)
    triggerRef(redoStack)
  }

  /** Records a new change: the redo list empties; the oldest entry goes past MAX_HISTORY. */
  function pushAction(entry: EditHistoryEntry): void {
    undoStack.value.push(entry)
    redoStack.value = []
    if (undoStack.value.length > MAX_HISTORY) undoStack.value.shift()
    changed()
  }

  /** The last change, moved to the redo list; null when there is none. */
  function popUndo(): EditHistoryEntry | null {
    const entry = undoStack.value.pop()
    if (!entry) return null
    redoStack.value.push(entry)
    changed()
    return entry
  }

  /** The last undone change, moved back to the undo list; null when there is none. */
  function popRedo(): EditHistoryEntry | null {
    const entry = redoStack.value.pop()
    if (!entry) return null
    undoStack.value.push(entry)
    changed()
    return entry
  }

  function moveBack(entry: EditHistoryEntry, from: EditHistoryEntry[], to: EditHistoryEntry[]) {
    const at = from.lastIndexOf(entry)
    if (at < 0) return
    from.splice(at, 1)
    to.push(entry)
    changed()
  }

  /** An undo that did not happen: the entry returns from the redo list to the end of the undo list. */
  function returnUndo(entry: EditHistoryEntry): void {
    moveBack(entry, redoStack.value, undoStack.value)
  }

  /** A redo that did not happen: the entry returns from the undo list to the end of the redo list. */
  function returnRedo(entry: EditHistoryEntry): void {
    moveBack(entry, undoStack.value, redoStack.value)
  }

  /** Forgets one change, from whichever list holds it: a change that can never be undone or redone. */
  function dropEntry(entry: EditHistoryEntry): void {
    undoStack.value = undoStack.value.filter((e) => e !== entry)
    redoStack.value = redoStack.value.filter((e) => e !== entry)
  }

  /** Forgets every change of one file, keeping the order of the others. */
  function clearForImage(path: string): void {
    undoStack.value = undoStack.value.filter((e) => e.imagePath !== path)
    redoStack.value = redoStack.value.filter((e) => e.imagePath !== path)
  }

  /** A file the changes wrote now lives under another path. */
  function renameImage(from: string, to: string): void {
    for (const entry of [...undoStack.value, ...redoStack.value]) if (entry.imagePath === from) entry.imagePath = to
    changed()
  }

  return {
    undoStack,
    redoStack,
    canUndo,
    canRedo,
    pushAction,
    popUndo,
    popRedo,
    returnUndo,
    returnRedo,
    dropEntry,
    clearForImage,
    renameImage,
  }
}

export type EditHistory = ReturnType<typeof useEditHistory>

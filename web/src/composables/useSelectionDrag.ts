// Dragging the selection: a left press on a selected image (or one that a plain press selects)
// turns into a drag once the pointer has travelled 5 px; releasing it over a folder row moves
// the selection there.
import { getCurrentScope, onScopeDispose } from 'vue'
import { followPointer } from '../lib/followPointer'
import type { Selection } from './useSelection'

/** Pointer travel, in px, at which a press becomes a drag. */
export const DRAG_THRESHOLD = 5

export interface SelectionDragOptions {
  selection: Pick<
    Selection,
    'isSelected' | 'selectOnly' | 'isDragActive' | 'dragGhostX' | 'dragGhostY' | 'dropTargetPath'
  >
  /** Moves the selection into the folder it was dropped on. */
  onDrop(folder: string): unknown
}

export function useSelectionDrag(options: SelectionDragOptions) {
  const { selection } = options
  let stopFollowing: (() => void) | null = null
  let ignoreNextClick = false

  function stop() {
    stopFollowing?.()
    stopFollowing = null
  }

  /** A mouse-down on an image of the mosaic or on a selected thumbnail of the strip. */
  function pressImage(path: string, event: MouseEvent): void {
    ignoreNextClick = false
    if (event.button !== 0) return
    const modified = event.metaKey || event.ctrlKey || event.shiftKey
    if (!modified && !selection.isSelected(path)) selection.selectOnly(path)
    if (!selection.isSelected(path)) return

    stop()
    const startX = event.clientX
    const startY = event.clientY
    let dragging = false
    stopFollowing = followPointer(
      (move) => {
        if (!dragging && Math.hypot(move.clientX - startX, move.clientY - startY) >= DRAG_THRESHOLD) {
          dragging = true
          selection.isDragActive.value = true
        }
        if (dragging) {
          selection.dragGhostX.value = move.clientX
          selection.dragGhostY.value = move.clientY
        }
      },
      () => {
        stop()
        const target = selection.dropTargetPath.value
        if (dragging && target !== null) options.onDrop(target)
        selection.isDragActive.value = false
        selection.dropTargetPath.value = null
        ignoreNextClick = dragging
      },
    )
  }

  /**
   * Whether a click belongs to a press that became a drag (and must change nothing). Every press
   * starts afresh, so a drag released elsewhere never swallows a later click.
   */
  function takeDragClick(): boolean {
    const ignore = ignoreNextClick
    ignoreNextClick = false
    return ignore
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return { pressImage, takeDragClick }
}

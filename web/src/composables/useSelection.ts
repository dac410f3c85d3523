// The multiple selection shared by the mosaic and the thumbnail strip: full paths, the anchor of
// range clicks, and the state of a drag of the selection onto a folder. App makes the page's one
// selection and hands it to whatever reads or changes it.
import { computed, ref, shallowRef } from 'vue'

/** The modifier keys of a click. Cmd and Ctrl act alike. */
export interface ClickModifiers {
  shiftKey: boolean
  ctrlKey: boolean
  metaKey: boolean
}

export function createSelection() {
  const selectedPaths = shallowRef<ReadonlySet<string>>(new Set())
  const anchor = ref<string | null>(null)
  const selectedCount = computed(() => selectedPaths.value.size)
  const isDragActive = ref(false)
  const dragGhostX = ref(0)
  const dragGhostY = ref(0)
  const dropTargetPath = ref<string | null>(null)

  function isSelected(path: string): boolean {
    return selectedPaths.value.has(path)
  }

  /** Adds every path between the two, both included; nothing when either is not listed. */
  function selectRange(from: string, to: string, ordered: readonly string[]): void {
    const a = ordered.indexOf(from)
    const b = ordered.indexOf(to)
    if (a < 0 || b < 0) return
    const next = new Set(selectedPaths.value)
    for (let i = Math.min(a, b); i <= Math.max(a, b); i++) next.add(ordered[i])
    selectedPaths.value = next
  }

  /**
   * Shift with an anchor extends from the anchor over `ordered`; otherwise Cmd/Ctrl toggles the
   * path and a plain click selects it alone, and the path becomes the anchor.
   */
  function toggleSelect(path: string, event: ClickModifiers, ordered?: readonly string[]): void {
    if (event.shiftKey && anchor.value !== null && ordered) {
      selectRange(anchor.value, path, ordered)
      return
    }
    if (event.metaKey || event.ctrlKey) {
      const next = new Set(selectedPaths.value)
      if (next.has(path)) next.delete(path)
      else next.add(path)
      selectedPaths.value = next
    } else {
      selectedPaths.value = new Set([path])
    }
    anchor.value = path
  }

  /** The selection becomes exactly this path, without moving the anchor (a press before a drag). */
  function selectOnly(path: string): void {
    selectedPaths.value = new Set([path])
  }

  function selectAll(paths: readonly string[]): void {
    selectedPaths.value = new Set(paths)
  }

  function clearSelection(): void {
    selectedPaths.value = new Set()
    anchor.value = null
  }

  /** The members in the order they entered the selection. */
  function getSelectedPaths(): string[] {
    return [...selectedPaths.value]
  }

  function setDropTarget(path: string | null): void {
    dropTargetPath.value = path
  }

  return {
    selectedPaths, anchor, selectedCount, isDragActive, dragGhostX, dragGhostY, dropTargetPath,
    isSelected, toggleSelect, selectRange, selectOnly, selectAll, clearSelection, getSelectedPaths, setDropTarget,
  }
}

export type Selection = ReturnType<typeof createSelection>

/**
 * Follows the mouse over the whole document, for drags and resizes that may leave the element
 * they started on: `onMove` for each move, `onUp` when the button is released. Gives back the
 * function that stops following.
 */
export function followPointer(
  onMove: (event: MouseEvent) => void,
  onUp: (event: MouseEvent) => void,
): () => void {
  document.addEventListener('mousemove', onMove)
  document.addEventListener('mouseup', onUp)
  return () => {
    document.removeEventListener('mousemove', onMove)
    document.removeEventListener('mouseup', onUp)
  }
}

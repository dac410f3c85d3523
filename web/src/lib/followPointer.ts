/**
 * Follows the mouse over the whole document (or the window), for drags and resizes that may leave
 * the element they started on: `onMove` for each move, `onUp` when the button is released. Gives
 * back the function that stops following.
 */
export function followPointer(
  onMove: (event: MouseEvent) => void,
  onUp: (event: MouseEvent) => void,
  target: Window | Document = document,
): () => void {
  const move = onMove as EventListener
  const up = onUp as EventListener
  target.addEventListener('mousemove', move)
  target.addEventListener('mouseup', up)
  return () => {
    target.removeEventListener('mousemove', move)
    target.removeEventListener('mouseup', up)
  }
}

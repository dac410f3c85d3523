// Work put off until the frame being drawn now is on screen, in a task of its own.

/** A run waiting for `afterNextFrame`: its frame request, then its timer. */
export interface AfterFrame {
  frame: number
  timer: ReturnType<typeof setTimeout> | null
}

/**
 * Runs `run` in a task of its own once the next frame has been drawn (a timer alone where there
 * are no frames); its handle for `cancelAfterFrame`.
 */
export function afterNextFrame(run: () => void): AfterFrame {
  const handle: AfterFrame = { frame: 0, timer: null }
  if (typeof requestAnimationFrame === 'function') handle.frame = requestAnimationFrame(() => (handle.timer = setTimeout(run, 0)))
  else handle.timer = setTimeout(run, 16)
  return handle
}

/** Cancels an `afterNextFrame` not yet run. */
export function cancelAfterFrame(handle: AfterFrame | null): void {
  if (!handle) return
  if (handle.frame && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(handle.frame)
  if (handle.timer !== null) clearTimeout(handle.timer)
}

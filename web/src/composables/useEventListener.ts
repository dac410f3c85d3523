// Listeners and timers whose life ends with the component (or effect scope) that made them: no
// owner keeps a list of things to undo.
import { getCurrentScope, onScopeDispose } from 'vue'
import { followPointer } from '../lib/followPointer'

/** Runs `fn` when the current scope ends; outside a scope (a plain test) it is never run. */
export function useScopeEnd(fn: () => void): void {
  if (getCurrentScope()) onScopeDispose(fn)
}

/** Listens on a window, document or element until the scope ends; gives back the early stop. */
export function useEventListener<K extends keyof WindowEventMap>(
  target: Window,
  name: K,
  listener: (event: WindowEventMap[K]) => void,
): () => void
export function useEventListener<K extends keyof DocumentEventMap>(
  target: Document,
  name: K,
  listener: (event: DocumentEventMap[K]) => void,
): () => void
export function useEventListener<K extends keyof HTMLElementEventMap>(
  target: HTMLElement,
  name: K,
  listener: (event: HTMLElementEventMap[K]) => void,
): () => void
export function useEventListener(target: EventTarget, name: string, listener: (event: any) => void): () => void {
  target.addEventListener(name, listener)
  let listening = true
  const stop = () => {
    if (!listening) return
    listening = false
    target.removeEventListener(name, listener)
  }
  useScopeEnd(stop)
  return stop
}

/**
 * One pointer follow at a time (a drag or a resize): `start` follows the mouse over the document
 * until `stop`, a new `start`, or the end of the scope.
 */
export function usePointerFollow() {
  let stopFollowing: (() => void) | null = null

  function stop(): void {
    const current = stopFollowing
    stopFollowing = null
    current?.()
  }

  function start(
    onMove: (event: MouseEvent) => void,
    onUp: (event: MouseEvent) => void,
    target: Window | Document = document,
  ): void {
    stop()
    stopFollowing = followPointer(onMove, onUp, target)
  }

  useScopeEnd(stop)
  return { start, stop, active: () => stopFollowing !== null }
}

/** A timer that restarts on every `start` and is cleared when the scope ends. */
export function useTimeout() {
  let timer: ReturnType<typeof setTimeout> | null = null

  function clear(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }

  function start(ms: number, fn: () => void): void {
    clear()
    timer = setTimeout(() => {
      timer = null
      fn()
    }, ms)
  }

  useScopeEnd(clear)
  return { start, clear }
}

// Menus and pop-ups that close at a press anywhere else in the page.
import { watch, type WatchSource } from 'vue'
import { useScopeEnd } from './useEventListener'

export interface OutsidePressOptions {
  /** The press that closes: a `click` (the default) or a `mousedown`. */
  event?: 'click' | 'mousedown'
  /** Listens as the press goes down the page, so that a click whose handler stops it closes too. */
  capture?: boolean
  /** The element whose presses do not close (the pop-up, or the pop-up with its button). */
  inside?: () => Element | null | undefined
  /**
   * Listens only once the event that opened it has finished (a menu opened by a right-click), so
   * that no press of that event closes it again.
   */
  afterOpening?: boolean
}

/**
 * Calls `close` at every press on the page outside `inside` while `open` gives something other
 * than null, undefined or false. A new value (a menu opened again elsewhere) starts over; the
 * listening ends with the value and with the scope.
 */
export function useCloseOnOutsidePress(
  open: WatchSource<unknown>,
  close: () => void,
  { event = 'click', capture = false, inside, afterOpening = false }: OutsidePressOptions = {},
): void {
  let armTimer: ReturnType<typeof setTimeout> | null = null
  let listening = false

  function onPress(press: Event) {
    const box = inside?.()
    if (box && press.target instanceof Node && box.contains(press.target)) return
    close()
  }

  function listen() {
    armTimer = null
    listening = true
    document.addEventListener(event, onPress, capture)
  }

  function stop() {
    if (armTimer !== null) clearTimeout(armTimer)
    armTimer = null
    if (listening) document.removeEventListener(event, onPress, capture)
    listening = false
  }

  watch(
    open,
    (now) => {
      stop()
      if (now === null || now === undefined || now === false) return
      if (afterOpening) armTimer = setTimeout(listen, 0)
      else listen()
    },
    { immediate: true, flush: 'sync' },
  )
  useScopeEnd(stop)
}

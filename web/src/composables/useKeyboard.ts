// The window's one key handler: asks the keyboard map what a key press does in the state of the
// moment, prevents the default when the map says so, and runs the operation of the action it names.
import { getCurrentScope, onScopeDispose } from 'vue'
import { decideKey, type KeyAction, type KeyState, type KeyTarget } from '../lib/keyMap'

/** Marks a container whose focused buttons take their own Space and Enter (the toolbar, the slideshow controls). */
export const BUTTON_KEYS_ATTRIBUTE = 'data-button-keys'

/** What the keyboard map reads besides the key's target: the modes, the open dialogs, the focus. */
export type KeyboardState = Omit<KeyState, 'target'>

/** The operation behind each action the keyboard map names. */
export type KeyActions = Readonly<Record<KeyAction, () => void>>

export interface KeyboardOptions {
  /** Read at each key press. */
  state: () => KeyboardState
  actions: KeyActions
}

/** What a key event landed on, as the keyboard map distinguishes it. */
export function keyTargetOf(target: EventTarget | null): KeyTarget {
  const element = target as Element | null
  if (!element || typeof element.tagName !== 'string') return 'other'
  if (element.tagName === 'INPUT' || element.tagName === 'SELECT') return 'text'
  const button = element.closest?.('button')
  if (button && button.closest(`[${BUTTON_KEYS_ATTRIBUTE}]`)) return 'button'
  return 'other'
}

export function useKeyboard({ state, actions }: KeyboardOptions) {
  /** The window's keydown listener. */
  function handleKeydown(event: KeyboardEvent): void {
    const decision = decideKey(
      event.key,
      { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey },
      { ...state(), target: keyTargetOf(event.target) },
    )
    if (decision.preventDefault) event.preventDefault()
    if (decision.action) actions[decision.action]()
  }

  /** Installs the handler on the window; answers the function that removes it. */
  function listen(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
    target.addEventListener('keydown', handleKeydown as EventListener)
    let removed = false
    const remove = () => {
      if (removed) return
      removed = true
      target.removeEventListener('keydown', handleKeydown as EventListener)
    }
    if (getCurrentScope()) onScopeDispose(remove)
    return remove
  }

  return { handleKeydown, listen }
}

import { afterEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { keyTargetOf, useKeyboard, type KeyActions, type KeyboardState } from '../src/composables/useKeyboard'
import { IDLE_KEY_STATE } from './support/keyState'

/** Listeners installed by a test, removed after it. */
const scopes: ReturnType<typeof effectScope>[] = []

function setup() {
  const state: KeyboardState = { ...IDLE_KEY_STATE }
  const calls: string[] = []
  // Every action the map can name notes its name when it runs.
  const actions = new Proxy({}, { get: (_, name: string) => () => void calls.push(name) }) as KeyActions
  const scope = effectScope()
  scopes.push(scope)
  const made = scope.run(() => useKeyboard({ state: () => state, actions }))!
  const keyboard = { ...made, listen: () => scope.run(() => made.listen())! }
  return { state, calls, keyboard, scope }
}

function press(target: EventTarget, key: string, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

function element(html: string, selector: string): HTMLElement {
  document.body.innerHTML = html
  return document.querySelector(selector) as HTMLElement
}

afterEach(() => {
  document.body.innerHTML = ''
  for (const scope of scopes.splice(0)) scope.stop()
})

describe('what a key lands on', () => {
  it.each([
    ['<input id="x">', 'text'],
    ['<input id="x" type="range">', 'text'],
    ['<select id="x"></select>', 'text'],
    ['<textarea id="x"></textarea>', 'other'],
    ['<div data-button-keys><button id="x">b</button></div>', 'button'],
    ['<div data-button-keys><button><svg><path id="x" /></svg></button></div>', 'button'],
    ['<button id="x">not in the toolbar</button>', 'other'],
    ['<div id="x" data-button-keys></div>', 'other'],
  ])('%s is %s', (html, kind) => {
    expect(keyTargetOf(element(html, '#x'))).toBe(kind)
  })

  it('counts the window and nothing as other', () => {
    expect(keyTargetOf(window)).toBe('other')
    expect(keyTargetOf(null)).toBe('other')
  })
})

describe('handleKeydown', () => {
  it('runs the action the map names and prevents the default only where the map says so', () => {
    const { keyboard, calls } = setup()
    const stop = keyboard.listen()
    expect(press(document.body, 'ArrowRight').defaultPrevented).toBe(true)
    expect(press(document.body, 'o').defaultPrevented).toBe(false)
    expect(press(document.body, 'O', { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true)
    expect(press(document.body, 'z', { metaKey: true }).defaultPrevented).toBe(true)
    expect(press(document.body, 'Escape', { ctrlKey: true }).defaultPrevented).toBe(false)
    expect(calls).toEqual(['goToNext', 'openFolder', 'performUndo'])
    stop()
    press(document.body, 'ArrowRight')
    expect(calls).toHaveLength(3)
  })

  it('reads the state at each key press', () => {
    const { keyboard, state, calls } = setup()
    keyboard.listen()
    press(document.body, 's')
    state.slideshowActive = true
    press(document.body, 's')
    state.showConfirmDelete = true
    state.confirmDeleteFocusIndex = 0
    press(document.body, 'Enter')
    state.confirmDeleteFocusIndex = 1
    press(document.body, 'Enter')
    state.showConfirmDelete = false
    state.slideshowActive = false
    state.mosaicMode = true
    state.selectedCount = 2
    press(document.body, 'Escape')
    state.selectedCount = 0
    press(document.body, 'Escape')
    expect(calls).toEqual([
      'startSlideshow', 'stopSlideshow', 'cancelDelete', 'deleteImage', 'clearSelection', 'leaveMosaic',
    ])
  })

  it('tells the map what the key landed on: a text field keeps all but Escape, a toolbar button its Space', () => {
    const { keyboard, state, calls } = setup()
    keyboard.listen()
    const input = element('<input id="x">', '#x')
    expect(press(input, 'l').defaultPrevented).toBe(false)
    expect(press(input, 'Escape').defaultPrevented).toBe(true)
    state.slideshowActive = true
    const button = element('<div data-button-keys><button id="x">b</button></div>', '#x')
    expect(press(button, ' ').defaultPrevented).toBe(false)
    expect(press(document.body, ' ').defaultPrevented).toBe(true)
    expect(calls).toEqual(['closeSearchAndExifForm', 'toggleSlideshowPause'])
  })

  it('removes its listener when its scope ends', () => {
    const { keyboard, calls, scope } = setup()
    keyboard.listen()
    press(document.body, 'i')
    scope.stop()
    press(document.body, 'i')
    expect(calls).toEqual(['toggleInfo'])
  })
})

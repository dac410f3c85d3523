import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { keyTargetOf, useKeyboard, type KeyboardOptions } from '../src/composables/useKeyboard'

const OPERATIONS = [
  'deleteImage', 'exitCropMode', 'applyCrop', 'exitAdjustMode', 'applyAdjust', 'exitFilterMode',
  'applyFilter', 'goToPrev', 'goToNext', 'zoomIn', 'zoomOut', 'activateFitMode', 'zoomReset',
  'toggleSearch', 'toggleFullscreen', 'toggleInfo', 'openFolder', 'openFile', 'performRedo',
  'performUndo', 'goBack', 'goForward', 'printImage', 'selectAll', 'rotateLeft', 'rotateRight',
  'flipHorizontal', 'flipVertical', 'enterCropMode', 'enterAdjustMode', 'enterFilterMode',
  'toggleExifEdit', 'cycleRating', 'toggleFavoritesPanel', 'toggleFileTree', 'toggleThumbnails',
  'toggleMosaic', 'startSlideshow', 'stopSlideshow', 'toggleSlideshowPause', 'promptDeleteImage',
  'clearSelection', 'focusConfirmDeleteButton',
] as const

/** Listeners installed by a test, removed after it. */
const scopes: ReturnType<typeof effectScope>[] = []

function setup() {
  const calls: string[] = []
  const spies = Object.fromEntries(
    OPERATIONS.map((name) => [name, vi.fn((...args: unknown[]) => calls.push([name, ...args].join(':')))]),
  )
  const state = {
    showSearchPanel: ref(false),
    exifEditMode: ref(false),
    showConfirmDelete: ref(false),
    confirmDeleteFocusIndex: ref(1),
    cropMode: ref(false),
    adjustMode: ref(false),
    filterMode: ref(false),
    isFileTreeFocused: ref(false),
    currentImage: ref<{ path: string } | null>({ path: '/p/a.jpg' }),
    showInfo: ref(true),
    mosaicMode: ref(false),
    slideshowActive: ref(false),
    showSettings: ref(false),
    showSetDefaultHelp: ref(false),
    selectedCount: ref(0),
    isFullscreen: ref(false),
  }
  const options = { ...state, ...spies } as unknown as KeyboardOptions
  const scope = effectScope()
  scopes.push(scope)
  const made = scope.run(() => useKeyboard(options))!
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
  it('runs the operation and prevents the default only where the map says so', () => {
    const { keyboard, calls } = setup()
    const stop = keyboard.listen()
    expect(press(document.body, 'ArrowRight').defaultPrevented).toBe(true)
    expect(press(document.body, 'o').defaultPrevented).toBe(false)
    expect(press(document.body, 'O', { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true)
    expect(press(document.body, 'z', { metaKey: true }).defaultPrevented).toBe(true)
    expect(calls).toEqual(['goToNext', 'openFolder', 'performUndo'])
    stop()
    press(document.body, 'ArrowRight')
    expect(calls).toHaveLength(3)
  })

  it('rates the current image by its path', () => {
    const { keyboard, calls } = setup()
    keyboard.listen()
    press(document.body, 'd')
    expect(calls).toEqual(['cycleRating:/p/a.jpg'])
  })

  it('closes the search panel and the metadata form on Escape in a text field, and leaves other keys', () => {
    const { keyboard, state, calls } = setup()
    keyboard.listen()
    state.showSearchPanel.value = true
    state.exifEditMode.value = true
    const input = element('<input id="x">', '#x')
    expect(press(input, 'l').defaultPrevented).toBe(false)
    expect(press(input, 'Escape').defaultPrevented).toBe(true)
    expect([state.showSearchPanel.value, state.exifEditMode.value]).toEqual([false, false])
    expect(calls).toEqual([])
  })

  it('moves the delete dialog highlight and its focus, then closes the dialog', () => {
    const { keyboard, state, calls } = setup()
    keyboard.listen()
    state.showConfirmDelete.value = true
    press(document.body, 'ArrowLeft')
    expect(state.confirmDeleteFocusIndex.value).toBe(0)
    press(document.body, 'ArrowLeft')
    expect(state.confirmDeleteFocusIndex.value).toBe(1)
    press(document.body, 'ArrowRight')
    press(document.body, 'Enter')
    expect(state.showConfirmDelete.value).toBe(false)
    expect(calls).toEqual(['focusConfirmDeleteButton:0', 'focusConfirmDeleteButton:1', 'focusConfirmDeleteButton:0'])
  })

  it('walks the Escape chain one step per press', () => {
    const { keyboard, state, calls } = setup()
    keyboard.listen()
    state.selectedCount.value = 2
    state.mosaicMode.value = true
    state.exifEditMode.value = true
    press(document.body, 'Escape')
    expect(calls).toEqual(['clearSelection'])
    state.selectedCount.value = 0
    press(document.body, 'Escape')
    expect(state.exifEditMode.value).toBe(false)
    expect(state.mosaicMode.value).toBe(true)
    press(document.body, 'Escape')
    expect(state.mosaicMode.value).toBe(false)
    state.isFullscreen.value = true
    const last = press(document.body, 'Escape')
    expect(calls).toEqual(['clearSelection', 'toggleFullscreen'])
    expect(last.defaultPrevented).toBe(false)
  })

  it('leaves Space on a focused toolbar button to the button alone', () => {
    const { keyboard, state, calls } = setup()
    keyboard.listen()
    state.slideshowActive.value = true
    const button = element('<div data-button-keys><button id="x">b</button></div>', '#x')
    expect(press(button, ' ').defaultPrevented).toBe(false)
    expect(press(document.body, ' ').defaultPrevented).toBe(true)
    expect(calls).toEqual(['toggleSlideshowPause'])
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

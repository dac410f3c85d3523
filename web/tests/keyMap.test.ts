import { describe, expect, it } from 'vitest'
import { decideKey, type KeyAction, type KeyState } from '../src/lib/keyMap'
import { IDLE_KEY_STATE } from './support/keyState'

type Mods = '' | 'ctrl' | 'shift' | 'ctrl+shift'
type Row = [key: string, mods: Mods, state: Partial<KeyState>, action: KeyAction | null, prevented: boolean]

// Every case of the map in one table: the key as the event gives it, the modifiers held, what differs
// from IDLE_KEY_STATE, then the action and whether the default is prevented.
const TABLE: Row[] = [
  // ---- 1. text fields keep every key but Escape
  ['a', '', { target: 'text' }, null, false],
  ['ArrowLeft', '', { target: 'text' }, null, false],
  ['Enter', '', { target: 'text', cropMode: true }, null, false],
  ['Delete', '', { target: 'text' }, null, false],
  ['Escape', '', { target: 'text' }, 'closeSearchAndExifForm', true],
  ['Escape', '', { target: 'text', showConfirmDelete: true, selectedCount: 3 }, 'closeSearchAndExifForm', true],
  ['Escape', '', { target: 'text', adjustMode: true }, 'closeSearchAndExifForm', true], // a slider is an INPUT
  ['Enter', '', { target: 'text', filterMode: true }, null, false],

  // ---- 2. the delete dialog, over the modes and the table
  ['ArrowLeft', '', { showConfirmDelete: true }, 'switchConfirmDeleteFocus', true],
  ['ArrowRight', '', { showConfirmDelete: true, confirmDeleteFocusIndex: 0 }, 'switchConfirmDeleteFocus', true],
  ['Enter', '', { showConfirmDelete: true, confirmDeleteFocusIndex: 1 }, 'deleteImage', true],
  ['Enter', '', { showConfirmDelete: true, confirmDeleteFocusIndex: 0 }, 'cancelDelete', true],
  ['Enter', '', { showConfirmDelete: true, target: 'button' }, 'deleteImage', true],
  ['Escape', '', { showConfirmDelete: true, cropMode: true }, 'cancelDelete', true],
  ['l', '', { showConfirmDelete: true }, null, false],
  ['Delete', '', { showConfirmDelete: true }, null, false],
  [' ', '', { showConfirmDelete: true, slideshowActive: true }, null, false],

  // ---- 3.-5. the interactive modes take Escape and Enter only
  ['Escape', '', { cropMode: true }, 'exitCropMode', true],
  ['Enter', '', { cropMode: true }, 'applyCrop', true],
  ['ArrowRight', '', { cropMode: true }, null, false],
  ['l', '', { cropMode: true }, null, false],
  ['Escape', '', { cropMode: true, adjustMode: true }, 'exitCropMode', true],
  ['Escape', '', { adjustMode: true }, 'exitAdjustMode', true],
  ['Enter', '', { adjustMode: true }, 'applyAdjust', true],
  ['Escape', '', { adjustMode: true, filterMode: true, selectedCount: 2 }, 'exitAdjustMode', true],
  ['Escape', '', { filterMode: true }, 'exitFilterMode', true],
  ['Enter', '', { filterMode: true }, 'applyFilter', true],
  ['s', '', { filterMode: true }, null, false],

  // ---- a focused toolbar button takes its own Space and Enter (one action per key press)
  [' ', '', { target: 'button', slideshowActive: true }, null, false],
  ['Enter', '', { target: 'button', cropMode: true }, null, false],
  ['l', '', { target: 'button' }, 'rotateLeft', true],
  ['Escape', '', { target: 'button', slideshowActive: true }, 'stopSlideshow', false],

  // ---- 6. the general table
  ['ArrowLeft', '', {}, 'goToPrev', true],
  ['ArrowRight', '', {}, 'goToNext', true],
  ['ArrowUp', '', {}, 'zoomIn', true],
  ['ArrowDown', '', {}, 'zoomOut', true],
  ['ArrowRight', '', { mosaicMode: true }, 'goToNext', true],
  ['ArrowLeft', '', { isFileTreeFocused: true }, null, false],
  ['ArrowDown', '', { isFileTreeFocused: true }, null, false],
  ['+', '', {}, 'zoomIn', true],
  ['=', '', {}, 'zoomIn', true],
  ['+', 'shift', {}, 'zoomIn', true],
  ['-', '', {}, 'zoomOut', true],
  ['0', '', {}, 'zoomReset', true],
  ['0', 'ctrl', {}, 'activateFitMode', true],
  ['f', '', {}, 'toggleFullscreen', true],
  ['F', 'shift', {}, 'toggleFullscreen', true],
  ['f', 'ctrl', {}, 'toggleSearch', true],
  ['i', '', {}, 'toggleInfo', true],
  ['I', 'shift', { hasCurrentImage: false }, 'toggleInfo', true],
  ['o', '', {}, null, false],
  ['o', 'ctrl', {}, 'openFile', true],
  ['O', 'ctrl+shift', {}, 'openFolder', true],
  ['z', '', {}, null, false],
  ['z', 'ctrl', {}, 'performUndo', true],
  ['Z', 'ctrl+shift', {}, 'performRedo', true],
  ['[', '', {}, null, false],
  ['[', 'ctrl', {}, 'goBack', true],
  [']', '', {}, null, false],
  [']', 'ctrl', {}, 'goForward', true],
  ['p', '', {}, null, false],
  ['p', 'ctrl', {}, 'printImage', true],
  ['a', '', {}, 'activateFitMode', true],
  ['a', 'ctrl', {}, 'activateFitMode', true],
  ['a', '', { mosaicMode: true }, 'activateFitMode', true],
  ['a', 'ctrl', { mosaicMode: true }, 'selectAll', true],
  ['l', '', {}, 'rotateLeft', true],
  ['l', 'ctrl', {}, 'rotateLeft', true],
  ['r', 'ctrl', {}, 'rotateRight', true],
  ['h', 'ctrl', {}, 'flipHorizontal', true],
  ['V', 'shift', {}, 'flipVertical', true],
  ['c', '', {}, 'enterCropMode', true],
  ['c', '', { hasCurrentImage: false }, null, true],
  ['j', '', {}, 'enterAdjustMode', true],
  ['j', '', { hasCurrentImage: false }, null, true],
  ['w', '', {}, 'enterFilterMode', true],
  ['w', '', { hasCurrentImage: false }, null, true],
  ['e', '', {}, 'toggleExifEdit', true],
  ['e', '', { showInfo: false }, null, true],
  ['e', '', { hasCurrentImage: false }, null, true],
  ['d', '', {}, 'cycleRating', true],
  ['d', '', { hasCurrentImage: false }, null, true],
  ['b', '', {}, 'toggleFavoritesPanel', true],
  ['t', '', {}, 'toggleFileTree', true],
  ['m', '', {}, 'toggleThumbnails', true],
  ['g', '', {}, 'toggleMosaic', true],
  ['s', '', {}, 'startSlideshow', true],
  ['s', '', { slideshowActive: true }, 'stopSlideshow', true],
  [' ', '', {}, null, false],
  [' ', '', { slideshowActive: true }, 'toggleSlideshowPause', true],
  ['Delete', '', {}, 'promptDeleteImage', true],
  ['Backspace', '', {}, 'promptDeleteImage', true],
  ['Delete', '', { hasCurrentImage: false }, null, false],
  ['Delete', '', { showSettings: true }, null, false],
  ['Backspace', '', { showSetDefaultHelp: true }, null, false],
  ['l', '', { showSettings: true }, 'rotateLeft', true], // the dialogs leave the other keys to the viewer
  ['x', '', {}, null, false],
  ['Enter', '', {}, null, false],
  ['F5', '', {}, null, false],
  ['Tab', '', {}, null, false],

  // ---- the Escape chain: only its first applicable step; never prevents the default
  ['Escape', '', {}, null, false],
  ['Escape', '', { selectedCount: 2, mosaicMode: true, exifEditMode: true }, 'clearSelection', false],
  ['Escape', '', { exifEditMode: true, slideshowActive: true }, 'closeExifForm', false],
  ['Escape', '', { slideshowActive: true, isFullscreen: true }, 'stopSlideshow', false],
  ['Escape', '', { mosaicMode: true, isFullscreen: true }, 'leaveMosaic', false],
  ['Escape', '', { isFullscreen: true }, 'toggleFullscreen', false],
]

describe('the key map', () => {
  it.each(TABLE)('%j with %j in %j: %s, prevented %s', (key, mods, state, action, prevented) => {
    const decision = decideKey(
      key,
      { ctrl: mods.includes('ctrl'), shift: mods.includes('shift') },
      { ...IDLE_KEY_STATE, ...state },
    )
    expect(decision).toEqual({ action, preventDefault: prevented })
  })
})

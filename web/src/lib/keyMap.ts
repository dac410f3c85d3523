// The keyboard map: which operation a key press triggers, and whether the key's default action is
// prevented, by a fixed precedence (text fields, the delete dialog, the crop/adjust/filter modes,
// then the general table and its Escape chain). Pure: the caller performs the action.

export type KeyAction =
  // a text field
  | 'closeSearchAndExifForm'
  // the delete dialog
  | 'switchConfirmDeleteFocus'
  | 'cancelDelete'
  | 'deleteImage'
  // the interactive modes
  | 'exitCropMode'
  | 'applyCrop'
  | 'exitAdjustMode'
  | 'applyAdjust'
  | 'exitFilterMode'
  | 'applyFilter'
  // the general table
  | 'goToPrev'
  | 'goToNext'
  | 'zoomIn'
  | 'zoomOut'
  | 'activateFitMode'
  | 'zoomReset'
  | 'toggleSearch'
  | 'toggleFullscreen'
  | 'toggleInfo'
  | 'openFolder'
  | 'openFile'
  | 'performRedo'
  | 'performUndo'
  | 'goBack'
  | 'goForward'
  | 'printImage'
  | 'selectAll'
  | 'rotateLeft'
  | 'rotateRight'
  | 'flipHorizontal'
  | 'flipVertical'
  | 'enterCropMode'
  | 'enterAdjustMode'
  | 'enterFilterMode'
  | 'toggleExifEdit'
  | 'cycleRating'
  | 'toggleFavoritesPanel'
  | 'toggleFileTree'
  | 'toggleThumbnails'
  | 'toggleMosaic'
  | 'startSlideshow'
  | 'stopSlideshow'
  | 'toggleSlideshowPause'
  | 'promptDeleteImage'
  // the Escape chain (besides stopSlideshow and toggleFullscreen)
  | 'clearSelection'
  | 'closeExifForm'
  | 'leaveMosaic'

export interface KeyModifiers {
  /** The Control key (or the Command/Super key, which counts the same). */
  ctrl: boolean
  shift: boolean
}

/** What the key press landed on: a text field (INPUT or SELECT), a button, or anything else. */
export type KeyTarget = 'text' | 'button' | 'other'

export interface KeyState {
  target: KeyTarget
  showConfirmDelete: boolean
  /** 0 = Cancel, 1 = Delete. */
  confirmDeleteFocusIndex: number
  cropMode: boolean
  adjustMode: boolean
  filterMode: boolean
  isFileTreeFocused: boolean
  hasCurrentImage: boolean
  showInfo: boolean
  mosaicMode: boolean
  slideshowActive: boolean
  showSettings: boolean
  showSetDefaultHelp: boolean
  selectedCount: number
  exifEditMode: boolean
  isFullscreen: boolean
}

export interface KeyDecision {
  action: KeyAction | null
  preventDefault: boolean
}

const act = (action: KeyAction): KeyDecision => ({ action, preventDefault: true })
/** The key is claimed (its default prevented) although nothing happens. */
const swallow: KeyDecision = { action: null, preventDefault: true }
/** The key is left alone. */
const pass: KeyDecision = { action: null, preventDefault: false }

/** The key value as the map reads it: lower case ("ArrowLeft" -> "arrowleft", " " stays " "). */
export function normalizeKey(key: string): string {
  return key.toLowerCase()
}

function modeRule(key: string, exit: KeyAction, apply: KeyAction): KeyDecision {
  if (key === 'escape') return act(exit)
  if (key === 'enter') return act(apply)
  return pass
}

/** The first step of the Escape chain that applies. Escape never prevents the default. */
function escapeChain(state: KeyState): KeyDecision {
  const step = (action: KeyAction): KeyDecision => ({ action, preventDefault: false })
  if (state.selectedCount > 0) return step('clearSelection')
  if (state.exifEditMode) return step('closeExifForm')
  if (state.slideshowActive) return step('stopSlideshow')
  if (state.mosaicMode) return step('leaveMosaic')
  if (state.isFullscreen) return step('toggleFullscreen')
  return pass
}

/** Rows that act alike whatever the modifiers, and whatever the state. */
const PLAIN_KEYS: Record<string, KeyAction> = {
  '+': 'zoomIn',
  '=': 'zoomIn',
  '-': 'zoomOut',
  i: 'toggleInfo',
  l: 'rotateLeft',
  r: 'rotateRight',
  h: 'flipHorizontal',
  v: 'flipVertical',
  b: 'toggleFavoritesPanel',
  t: 'toggleFileTree',
  m: 'toggleThumbnails',
  g: 'toggleMosaic',
}

/** Rows that need a current image; without one the key is still claimed. */
const IMAGE_KEYS: Record<string, KeyAction> = {
  c: 'enterCropMode',
  j: 'enterAdjustMode',
  w: 'enterFilterMode',
  d: 'cycleRating',
}

const ARROWS: Record<string, KeyAction> = {
  arrowleft: 'goToPrev',
  arrowright: 'goToNext',
  arrowup: 'zoomIn',
  arrowdown: 'zoomOut',
}

function generalTable(key: string, mods: KeyModifiers, state: KeyState): KeyDecision {
  const has = (table: Record<string, KeyAction>) => Object.prototype.hasOwnProperty.call(table, key)
  if (has(ARROWS)) return state.isFileTreeFocused ? pass : act(ARROWS[key])
  if (has(PLAIN_KEYS)) return act(PLAIN_KEYS[key])
  if (has(IMAGE_KEYS)) return state.hasCurrentImage ? act(IMAGE_KEYS[key]) : swallow
  switch (key) {
    case '0':
      return act(mods.ctrl ? 'activateFitMode' : 'zoomReset')
    case 'f':
      return act(mods.ctrl ? 'toggleSearch' : 'toggleFullscreen')
    case 'o':
      if (!mods.ctrl) return pass
      return act(mods.shift ? 'openFolder' : 'openFile')
    case 'z':
      if (!mods.ctrl) return pass
      return act(mods.shift ? 'performRedo' : 'performUndo')
    case '[':
      return mods.ctrl ? act('goBack') : pass
    case ']':
      return mods.ctrl ? act('goForward') : pass
    case 'p':
      return mods.ctrl ? act('printImage') : pass
    case 'a':
      return act(mods.ctrl && state.mosaicMode ? 'selectAll' : 'activateFitMode')
    case 'e':
      return state.hasCurrentImage && state.showInfo ? act('toggleExifEdit') : swallow
    case 's':
      return act(state.slideshowActive ? 'stopSlideshow' : 'startSlideshow')
    case ' ':
      return state.slideshowActive ? act('toggleSlideshowPause') : pass
    case 'escape':
      return escapeChain(state)
    case 'delete':
    case 'backspace':
      return state.hasCurrentImage && !state.showSettings && !state.showSetDefaultHelp
        ? act('promptDeleteImage')
        : pass
    default:
      return pass
  }
}

/** Decides a key press. `key` is the event's key value, in any case. */
export function decideKey(rawKey: string, mods: KeyModifiers, state: KeyState): KeyDecision {
  const key = normalizeKey(rawKey)

  // 1. A text field keeps every key but Escape.
  if (state.target === 'text') return key === 'escape' ? act('closeSearchAndExifForm') : pass

  // 2. The delete dialog.
  if (state.showConfirmDelete) {
    if (key === 'arrowleft' || key === 'arrowright') return act('switchConfirmDeleteFocus')
    if (key === 'enter') return act(state.confirmDeleteFocusIndex === 1 ? 'deleteImage' : 'cancelDelete')
    if (key === 'escape') return act('cancelDelete')
    return pass
  }

  // A focused button takes its own Space and Enter: the key presses the button and nothing else,
  // so one key press never does two things.
  if (state.target === 'button' && (key === ' ' || key === 'enter')) return pass

  // 3.-5. The interactive modes take Escape and Enter and nothing else.
  if (state.cropMode) return modeRule(key, 'exitCropMode', 'applyCrop')
  if (state.adjustMode) return modeRule(key, 'exitAdjustMode', 'applyAdjust')
  if (state.filterMode) return modeRule(key, 'exitFilterMode', 'applyFilter')

  // 6. The general table.
  return generalTable(key, mods, state)
}

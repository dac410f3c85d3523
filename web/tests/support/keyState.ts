// The state in which the keyboard map answers with its general table: no dialog, no mode, no
// selection, a picture shown with its information panel open.
import type { KeyState } from '../../src/lib/keyMap'

export const IDLE_KEY_STATE: Readonly<KeyState> = {
  target: 'other',
  showConfirmDelete: false,
  confirmDeleteFocusIndex: 1,
  cropMode: false,
  adjustMode: false,
  filterMode: false,
  isFileTreeFocused: false,
  hasCurrentImage: true,
  showInfo: true,
  mosaicMode: false,
  slideshowActive: false,
  showSettings: false,
  showSetDefaultHelp: false,
  selectedCount: 0,
  exifEditMode: false,
  isFullscreen: false,
}

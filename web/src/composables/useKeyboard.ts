// The window's one key handler: reads the state the keyboard map needs, asks the map what a key press
// does, prevents the default when the map says so, and runs the operation of the feature that owns it.
import { getCurrentScope, onScopeDispose, type Ref } from 'vue'
import { decideKey, type KeyAction, type KeyState, type KeyTarget } from '../lib/keyMap'

/** Marks a container whose focused buttons take their own Space and Enter (the toolbar, the slideshow controls). */
export const BUTTON_KEYS_ATTRIBUTE = 'data-button-keys'

type Flag = Readonly<Ref<boolean>>

export interface KeyboardOptions {
  // ---- state read by the map
  showSearchPanel: Ref<boolean>
  exifEditMode: Ref<boolean>
  showConfirmDelete: Ref<boolean>
  confirmDeleteFocusIndex: Ref<number>
  cropMode: Flag
  adjustMode: Flag
  filterMode: Flag
  isFileTreeFocused: Flag
  currentImage: Readonly<Ref<{ path: string } | null>>
  showInfo: Flag
  mosaicMode: Ref<boolean>
  slideshowActive: Flag
  showSettings: Flag
  showSetDefaultHelp: Flag
  selectedCount: Readonly<Ref<number>>
  isFullscreen: Flag

  // ---- operations of the other features
  /** Moves the keyboard focus to the delete dialog's button at the index (0 Cancel, 1 Delete). */
  focusConfirmDeleteButton?: (index: number) => void
  deleteImage: () => void
  exitCropMode: () => void
  applyCrop: () => void
  exitAdjustMode: () => void
  applyAdjust: () => void
  exitFilterMode: () => void
  applyFilter: () => void
  goToPrev: () => void
  goToNext: () => void
  zoomIn: () => void
  zoomOut: () => void
  activateFitMode: () => void
  zoomReset: () => void
  toggleSearch: () => void
  toggleFullscreen: () => void
  toggleInfo: () => void
  openFolder: () => void
  openFile: () => void
  performRedo: () => void
  performUndo: () => void
  goBack: () => void
  goForward: () => void
  printImage: () => void
  /** Selects every image of the filtered list. */
  selectAll: () => void
  rotateLeft: () => void
  rotateRight: () => void
  flipHorizontal: () => void
  flipVertical: () => void
  enterCropMode: () => void
  enterAdjustMode: () => void
  enterFilterMode: () => void
  toggleExifEdit: () => void
  cycleRating: (path: string) => void
  toggleFavoritesPanel: () => void
  toggleFileTree: () => void
  toggleThumbnails: () => void
  toggleMosaic: () => void
  startSlideshow: () => void
  stopSlideshow: () => void
  toggleSlideshowPause: () => void
  promptDeleteImage: () => void
  clearSelection: () => void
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

export function useKeyboard(o: KeyboardOptions) {
  function keyState(target: KeyTarget): KeyState {
    return {
      target,
      showConfirmDelete: o.showConfirmDelete.value,
      confirmDeleteFocusIndex: o.confirmDeleteFocusIndex.value,
      cropMode: o.cropMode.value,
      adjustMode: o.adjustMode.value,
      filterMode: o.filterMode.value,
      isFileTreeFocused: o.isFileTreeFocused.value,
      hasCurrentImage: o.currentImage.value !== null,
      showInfo: o.showInfo.value,
      mosaicMode: o.mosaicMode.value,
      slideshowActive: o.slideshowActive.value,
      showSettings: o.showSettings.value,
      showSetDefaultHelp: o.showSetDefaultHelp.value,
      selectedCount: o.selectedCount.value,
      exifEditMode: o.exifEditMode.value,
      isFullscreen: o.isFullscreen.value,
    }
  }

  function run(action: KeyAction): void {
    switch (action) {
      case 'closeSearchAndExifForm':
        if (o.showSearchPanel.value) o.showSearchPanel.value = false
        if (o.exifEditMode.value) o.exifEditMode.value = false
        return
      case 'switchConfirmDeleteFocus': {
        const index = o.confirmDeleteFocusIndex.value === 1 ? 0 : 1
        o.confirmDeleteFocusIndex.value = index
        o.focusConfirmDeleteButton?.(index)
        return
      }
      case 'cancelDelete':
        o.showConfirmDelete.value = false
        return
      case 'closeExifForm':
        o.exifEditMode.value = false
        return
      case 'leaveMosaic':
        o.mosaicMode.value = false
        return
      case 'cycleRating': {
        const image = o.currentImage.value
        if (image) o.cycleRating(image.path)
        return
      }
      default:
        o[action]()
    }
  }

  /** The window's keydown listener. */
  function handleKeydown(event: KeyboardEvent): void {
    const decision = decideKey(
      event.key,
      { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey },
      keyState(keyTargetOf(event.target)),
    )
    if (decision.preventDefault) event.preventDefault()
    if (decision.action) run(decision.action)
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

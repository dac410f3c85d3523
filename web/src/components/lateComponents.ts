// The main screen's components, loaded on first use: the empty screen's first frame neither fetches
// nor parses their script. main.ts asks for it right after that frame, so a folder opened later
// finds every component ready and draws it at once.
import { defineAsyncComponent, type Component } from 'vue'
import PartNotLoaded from './PartNotLoaded.vue'

type MainScreen = typeof import('./mainScreen')

let mainScreen: Promise<MainScreen> | null = null

/** The main screen's script, fetched once; a failed fetch is tried again on the next call. */
function loadMainScreen(): Promise<MainScreen> {
  mainScreen ??= import('./mainScreen').catch((error: unknown) => {
    mainScreen = null
    throw error
  })
  return mainScreen
}

const loaders: (() => Promise<unknown>)[] = []

/**
 * A component drawn once `load` has given it; until then it draws nothing. When loading fails it
 * draws the error in its place (Vue also logs it), and its next use tries again.
 */
export function lateComponent<T extends Component>(load: () => Promise<T>): T {
  const component = defineAsyncComponent({ loader: load, errorComponent: PartNotLoaded })
  // Vue's own loader of the wrapper: once it has run, the wrapper draws its component at once
  // instead of a tick later.
  const loader = (component as { __asyncLoader?: () => Promise<unknown> }).__asyncLoader
  if (loader) loaders.push(loader)
  return component
}

function fromMainScreen<K extends keyof MainScreen>(name: K): MainScreen[K] {
  return lateComponent(() => loadMainScreen().then((parts) => parts[name]))
}

/** Loads every late component now; resolves when all are ready (a failure is logged on use). */
export async function preloadLateComponents(): Promise<void> {
  await Promise.allSettled(loaders.map((load) => load()))
}

export const CropOverlay = fromMainScreen('CropOverlay')
export const DeleteDialog = fromMainScreen('DeleteDialog')
export const DragGhost = fromMainScreen('DragGhost')
export const EditModeBar = fromMainScreen('EditModeBar')
export const EditPreview = fromMainScreen('EditPreview')
export const ImageContextMenu = fromMainScreen('ImageContextMenu')
export const ImageViewer = fromMainScreen('ImageViewer')
export const InfoPanel = fromMainScreen('InfoPanel')
export const MosaicGrid = fromMainScreen('MosaicGrid')
export const SearchPanel = fromMainScreen('SearchPanel')
export const SetDefaultHelp = fromMainScreen('SetDefaultHelp')
export const SettingsModal = fromMainScreen('SettingsModal')
export const SlideshowOverlay = fromMainScreen('SlideshowOverlay')
export const StageMessage = fromMainScreen('StageMessage')
export const ThumbnailsBar = fromMainScreen('ThumbnailsBar')
export const Toolbar = fromMainScreen('Toolbar')

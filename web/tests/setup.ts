// Builds the shell's composables over a fresh central state, as App does.
import { createAppState } from '../src/composables/useAppState'
import { useFileTree } from '../src/composables/useFileTree'
import { useFolderBrowser, type FolderBrowser } from '../src/composables/useFolderBrowser'
import { useQuickAccess } from '../src/composables/useQuickAccess'

export function makeShell() {
  const state = createAppState()
  const loaded: string[] = []
  state.hooks.loadImage = async (path: string) => {
    loaded.push(path)
    state.currentImageSrc.value = `blob:${path}`
  }
  let browser: FolderBrowser
  const tree = useFileTree(state, { loadFolder: (p) => browser.loadFolder(p) })
  browser = useFolderBrowser(state, tree)
  const quickAccess = useQuickAccess(state, { openEntry: (e) => tree.openQuickAccessFolder(e) })
  return { state, tree, browser, quickAccess, loaded }
}

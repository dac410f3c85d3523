// The folder browser and the folder tree wired to each other over one listing cache: opening a
// folder roots and reveals it in the tree; a tree row, the keyboard or a quick-access entry opens
// its folder in the browser.
import { useFileTree } from './useFileTree'
import { useFolderBrowser, type FolderBrowserOptions } from './useFolderBrowser'
import { useFolderListings } from './useFolderListings'

export interface FolderNavigationOptions extends Omit<FolderBrowserOptions, 'listings' | 'tree'> {
  /** The tree's scrolling area, when it is drawn. */
  treeArea?: () => HTMLElement | null
}

export function useFolderNavigation(options: FolderNavigationOptions) {
  const { treeArea, ...browserOptions } = options
  const listings = useFolderListings()
  const browser = useFolderBrowser({
    ...browserOptions,
    listings,
    tree: {
      rootAt: (folder) => tree.rootAt(folder),
      revealFolderInTree: (path) => tree.revealFolderInTree(path),
      refreshExpandedFolders: () => tree.refreshExpandedFolders(),
    },
  })
  const tree = useFileTree({
    listings,
    currentFolder: browser.currentFolder,
    loadFolder: browser.loadFolder,
    treeArea,
    onMissingFolder: options.onMissingPath,
  })
  return { browser, tree, listings }
}

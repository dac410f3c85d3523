// What the page lists: opening folders and images by path, the shared listing cache, the back and
// forward history, and the silent refresh of the open folder when the window regains the focus.
import { invoke } from '../bridge'
import { openDialog } from '../bridge/services'
import {
  buildImageList,
  folderOf,
  imageExtensions,
  nameOf,
  normalizeFolder,
  toListing,
  type ImageItem,
  type ListingEntry,
} from './folderPaths'
import { clearSearch, type AppState } from './useAppState'
import { writeStored } from './storage'

/** The tree operations that opening a folder uses. */
export interface TreeOps {
  chooseTreeRoot(folder: string): string
  loadFolderChildren(path: string): Promise<unknown>
  revealFolderInTree(path: string): Promise<void>
  refreshExpandedFolders(): Promise<void>
}

export const REFRESH_PAUSE_MS = 3000

/** Sends one debug-log line; its failure is ignored. */
export async function logDebug(message: string): Promise<void> {
  try {
    await invoke('log_debug', { message })
  } catch {
    /* the debug log is best effort */
  }
}

/** A folder's listing through the cache (`force` reads it again and replaces the cached one). */
export async function readFolderListing(
  state: AppState,
  path: string,
  force = false,
): Promise<ListingEntry[]> {
  const key = normalizeFolder(path)
  if (!force) {
    const cached = state.folderListingCache.get(key)
    if (cached) return cached
  }
  const listing = toListing(await invoke('read_directory', { path: key }))
  state.folderListingCache.set(key, listing)
  return listing
}

function samePaths(a: readonly ImageItem[], b: readonly ImageItem[]): boolean {
  if (a.length !== b.length) return false
  const paths = new Set(a.map((i) => i.path))
  return paths.size === b.length && b.every((i) => paths.has(i.path))
}

export function useFolderBrowser(state: AppState, tree: TreeOps) {
  const { hooks } = state
  // Every open takes a new generation; only the newest open applies its listing, sizes and
  // index, so the list always belongs to `currentFolder`.
  let generation = 0
  let refreshing = false
  let pauseTimer: ReturnType<typeof setTimeout> | null = null

  function recordHistory(folder: string) {
    if (state.isNavigatingHistory.value) return
    let history = state.folderHistory.value
    if (state.folderHistoryIndex.value < history.length - 1) {
      history = history.slice(0, state.folderHistoryIndex.value + 1)
    }
    if (history[history.length - 1] !== folder) {
      history = [...history, folder]
      state.folderHistoryIndex.value = history.length - 1
    }
    state.folderHistory.value = history
  }

  async function rootTreeAt(folder: string) {
    const root = tree.chooseTreeRoot(folder)
    if (state.fileTreeRoot.value === null) {
      state.fileTreeRoot.value = root
      await tree.loadFolderChildren(root)
    } else if (state.fileTreeRoot.value !== root) {
      state.fileTreeRoot.value = root
      state.expandedFolders.value = new Set()
      await tree.loadFolderChildren(root)
    }
  }

  function askFileSizes(list: ImageItem[], mine: number) {
    invoke<Record<string, number>>('get_file_sizes', { paths: list.map((i) => i.path) })
      .then((sizes) => {
        if (mine === generation && sizes && typeof sizes === 'object') state.fileSizes.value = { ...sizes }
      })
      .catch(() => {})
  }

  /**
   * Opens a folder. Answers the open's generation when its listing was read and applied, or 0
   * when the read failed or a newer open took over.
   */
  async function openFolderAt(path: string): Promise<number> {
    const folder = normalizeFolder(path)
    const mine = ++generation
    try {
      state.currentFolder.value = folder
      recordHistory(folder)
      state.lastOpenedFolder.value = folder
      writeStored('yarvo-lastFolder', folder)
      await rootTreeAt(folder)
      await tree.revealFolderInTree(folder)
      const listing = await readFolderListing(state, folder)
      if (mine !== generation) return 0
      clearSearch(state)
      hooks.clearSelection()
      const list = buildImageList(folder, listing)
      state.images.value = list
      state.currentIndex.value = 0
      if (list.length === 0) {
        hooks.clearCurrentImage()
        return mine
      }
      askFileSizes(list, mine)
      await hooks.loadImage(list[0].path)
      if (mine === generation) void hooks.loadThumbnails()
      return mine
    } catch (error) {
      console.error('Error loading folder:', error)
      await logDebug(`readDir error: ${error}`)
      return 0
    }
  }

  async function loadFolder(path: string): Promise<void> {
    await openFolderAt(path)
  }

  async function openImagePath(path: string): Promise<void> {
    const folder = folderOf(path)
    const name = nameOf(path)
    await logDebug(`folderPath: ${folder}`)
    await logDebug(`fileName: ${name}`)
    const mine = await openFolderAt(folder)
    // A folder that could not be read leaves the previous folder's list on screen: looking the
    // name up there would show (and let the user edit) a different file.
    if (mine === 0) return
    const list = state.images.value
    await logDebug(`images count: ${list.length}`)
    await logDebug(`image names: ${list.map((i) => i.name).join(', ')}`)
    if (mine !== generation) return
    const wanted = name.normalize('NFC')
    const index = state.images.value.findIndex((i) => i.name.normalize('NFC') === wanted)
    await logDebug(`found index: ${index}`)
    if (mine !== generation) return
    if (index < 0) {
      await logDebug('image not found in folder')
      return
    }
    state.currentIndex.value = index
    await hooks.loadImage(state.images.value[index].path)
    hooks.scrollToIndex(index)
    await logDebug('image loaded')
  }

  async function openFile(): Promise<void> {
    const chosen = await openDialog({ filters: [{ name: 'Images', extensions: [...imageExtensions] }] })
    if (typeof chosen === 'string' && chosen !== '') await openImagePath(chosen)
  }

  async function openFolder(): Promise<void> {
    const chosen = await openDialog({ directory: true })
    if (typeof chosen !== 'string' || chosen === '') return
    try {
      await invoke('save_bookmark', { path: chosen })
    } catch {
      /* the folder opens all the same */
    }
    await loadFolder(chosen)
  }

  async function stepHistory(delta: number): Promise<void> {
    const target = state.folderHistoryIndex.value + delta
    if (target < 0 || target >= state.folderHistory.value.length) return
    state.isNavigatingHistory.value = true
    try {
      state.folderHistoryIndex.value = target
      await loadFolder(state.folderHistory.value[target])
    } finally {
      state.isNavigatingHistory.value = false
    }
  }

  const goBack = () => stepHistory(-1)
  const goForward = () => stepHistory(1)

  function pauseRefresh() {
    state.refreshPaused.value = true
    if (pauseTimer) clearTimeout(pauseTimer)
    pauseTimer = setTimeout(() => {
      pauseTimer = null
      state.refreshPaused.value = false
    }, REFRESH_PAUSE_MS)
  }

  async function applyRefreshedList(fresh: ImageItem[]) {
    const remembered = state.currentImage.value?.path ?? null
    const oldIndex = state.currentIndex.value
    state.images.value = fresh
    if (remembered !== null) {
      const filtered = state.filteredImages.value
      const kept = filtered.findIndex((i) => i.path === remembered)
      if (kept >= 0) {
        state.currentIndex.value = kept
      } else if (filtered.length > 0) {
        const index = Math.min(oldIndex, filtered.length - 1)
        state.currentIndex.value = index
        await hooks.loadImage(filtered[index].path)
      } else {
        state.currentIndex.value = 0
        hooks.clearCurrentImage()
      }
    }
    void hooks.loadThumbnails()
  }

  /** The silent refresh on focus; a refresh started while one runs is skipped. */
  async function refreshCurrentFolder(): Promise<void> {
    const folder = state.currentFolder.value
    if (folder === null || state.refreshPaused.value || refreshing) return
    refreshing = true
    const mine = generation
    try {
      let listing: ListingEntry[]
      try {
        listing = await readFolderListing(state, folder, true)
      } catch {
        pauseRefresh()
        return
      }
      // An open that started meanwhile owns the list now.
      if (mine !== generation || state.currentFolder.value !== folder) return
      const fresh = buildImageList(folder, listing)
      if (!samePaths(state.images.value, fresh)) await applyRefreshedList(fresh)
      await tree.refreshExpandedFolders()
    } finally {
      refreshing = false
    }
  }

  function dispose() {
    if (pauseTimer) clearTimeout(pauseTimer)
    pauseTimer = null
  }

  return {
    readFolderListing: (path: string, force = false) => readFolderListing(state, path, force),
    loadFolder,
    openImagePath,
    openFile,
    openFolder,
    goBack,
    goForward,
    refreshCurrentFolder,
    dispose,
  }
}

export type FolderBrowser = ReturnType<typeof useFolderBrowser>

// What the page lists: opening folders and images by path, the back and forward history, the
// last opened folder, the images' file sizes, and the silent refresh of the open folder when the
// window regains the focus.
import { computed, ref } from 'vue'
import { fileExists, getFileSizes, logDebug as sendDebugLine, saveBookmark } from '../bridge/commands'
import { openDialog, resolvePath } from '../bridge/services'
import {
  buildImageList,
  folderOf,
  imageExtensions,
  nameOf,
  normalizeFolder,
  type ImageItem,
  type ListingEntry,
} from '../lib/folderPaths'
import { readFlag, readStored, writeFlag, writeStored } from '../lib/storage'
import { useTimeout } from './useEventListener'
import type { FolderListings } from './useFolderListings'
import type { ImageList } from './useImageList'

const LAST_FOLDER_KEY = 'yarvo-lastFolder'
const OPEN_LAST_FOLDER_KEY = 'yarvo-openLastFolder'
export const REFRESH_PAUSE_MS = 3000

/** Sends one debug-log line; its failure is ignored. */
export async function logDebug(message: string): Promise<void> {
  try {
    await sendDebugLine(message)
  } catch {
    /* the debug log is best effort */
  }
}

/** The tree operations that opening a folder uses. */
export interface TreeOps {
  /** Roots the tree for the folder being opened. */
  rootAt(folder: string): Promise<void>
  revealFolderInTree(path: string): Promise<void>
  refreshExpandedFolders(): Promise<void>
}

export interface FolderBrowserOptions {
  list: ImageList
  listings: FolderListings
  tree: TreeOps
  /** Shows an image of the list (the image loader); waited. */
  showImage(path: string): Promise<unknown>
  /** Empties the picture when nothing is left to show. */
  clearImage(): void
  /** Starts a thumbnail pass over the list; never waited. */
  loadThumbnails(): Promise<void>
  /** Scrolls the thumbnail strip to an index of the filtered list. */
  scrollToIndex?(index: number): void
  /** A folder's listing replaced the list (the selection is emptied then). */
  onFolderOpened?(): void
  /** A path handed over to be opened names nothing on disk (the user is told). */
  onMissingPath?(path: string): void
  /**
   * Settles once the main screen, which the first folder of a page mounts, has all its parts; a
   * folder's list, stage and strip are built after it (without it, the first folder's a task
   * after the mount).
   */
  mainScreenReady?(): Promise<void>
}

/** One task later: the page's timers and input run before what follows. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

function samePaths(a: readonly ImageItem[], b: readonly ImageItem[]): boolean {
  if (a.length !== b.length) return false
  const paths = new Set(a.map((i) => i.path))
  return paths.size === b.length && b.every((i) => paths.has(i.path))
}

export function useFolderBrowser(options: FolderBrowserOptions) {
  const { list, listings, tree } = options
  const currentFolder = ref<string | null>(null)
  const folderHistory = ref<string[]>([])
  const folderHistoryIndex = ref(-1)
  const isNavigatingHistory = ref(false)
  const canGoBack = computed(() => folderHistoryIndex.value > 0)
  const canGoForward = computed(() => folderHistoryIndex.value < folderHistory.value.length - 1)
  const refreshPaused = ref(false)
  const lastOpenedFolder = ref<string | null>(readStored(LAST_FOLDER_KEY))
  const openLastFolderOnStartup = ref(readFlag(OPEN_LAST_FOLDER_KEY, true))
  /** Path → size in bytes of the open folder's images. */
  const fileSizes = list.fileSizes
  const pauseTimer = useTimeout()
  /** True while the newest open waits for its folder's listing (the list is not the folder's yet). */
  const listingPending = ref(false)

  // Every open takes a new generation; only the newest open applies its listing, sizes and
  // index, so the list always belongs to `currentFolder`.
  let generation = 0
  let refreshing = false

  function recordHistory(folder: string) {
    if (isNavigatingHistory.value) return
    let history = folderHistory.value
    if (folderHistoryIndex.value < history.length - 1) {
      history = history.slice(0, folderHistoryIndex.value + 1)
    }
    if (history[history.length - 1] !== folder) {
      history = [...history, folder]
      folderHistoryIndex.value = history.length - 1
    }
    folderHistory.value = history
  }

  function askFileSizes(images: ImageItem[], mine: number) {
    getFileSizes(images.map((i) => i.path))
      .then((sizes) => {
        if (mine === generation) fileSizes.value = sizes
      })
      .catch(() => {})
  }

  /**
   * Opens a folder and shows the image named `wanted` (NFC) in it, else its first image. Answers
   * the open's generation when its listing was read and applied, or 0 when the read failed or a
   * newer open took over.
   */
  async function openFolderAt(path: string, wanted?: string): Promise<number> {
    const folder = normalizeFolder(path)
    const mine = ++generation
    // The first folder of a page mounts the main screen (toolbar, panels) when the folder is set.
    const mountsMainScreen = currentFolder.value === null
    listingPending.value = true
    try {
      currentFolder.value = folder
      recordHistory(folder)
      lastOpenedFolder.value = folder
      writeStored(LAST_FOLDER_KEY, folder)
      // The tree is rooted and revealed while the folder's listing is read and its first image
      // shown: the picture does not wait for the tree's requests.
      const treeReady = (async () => {
        await tree.rootAt(folder)
        await tree.revealFolderInTree(folder)
      })()
      treeReady.catch(() => {})
      const listing = await listings.read(folder)
      // The list, the stage and the strip are built once the main screen is in place, not in the
      // same stretch of the page's thread as any of its parts (also by an open that comes while
      // the first folder's main screen is still coming).
      if (options.mainScreenReady) await options.mainScreenReady()
      else if (mountsMainScreen) await nextTask()
      if (mine !== generation) {
        await treeReady
        return 0
      }
      listingPending.value = false
      list.clearSearch()
      const images = buildImageList(folder, listing)
      // The wanted image is the first one shown: nothing moves the view after the user could.
      const index = wanted === undefined ? 0 : Math.max(0, images.findIndex((i) => i.name.normalize('NFC') === wanted))
      list.images.value = images
      list.currentIndex.value = index
      options.onFolderOpened?.()
      if (images.length === 0) {
        options.clearImage()
        await treeReady
        return mine
      }
      askFileSizes(images, mine)
      await options.showImage(images[index].path)
      // The strip shows the wanted image, unless the user has moved on meanwhile.
      if (wanted !== undefined && mine === generation && list.currentIndex.value === index) options.scrollToIndex?.(index)
      if (mine === generation) void options.loadThumbnails()
      await treeReady
      return mine
    } catch (error) {
      if (mine === generation) listingPending.value = false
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
    // The lines go out in order with the folder's requests, without holding them up.
    void logDebug(`folderPath: ${folder}`)
    void logDebug(`fileName: ${name}`)
    const wanted = name.normalize('NFC')
    const mine = await openFolderAt(folder, wanted)
    // A folder that could not be read leaves the previous folder's list on screen: its images are
    // not this folder's.
    if (mine === 0 || mine !== generation) return
    const images = list.images.value
    const index = images.findIndex((i) => i.name.normalize('NFC') === wanted)
    await logDebug(`images count: ${images.length}`)
    await logDebug(`image names: ${images.map((i) => i.name).join(', ')}`)
    await logDebug(`found index: ${index}`)
    await logDebug(index < 0 ? 'image not found in folder' : 'image loaded')
  }

  /**
   * A path handed over from outside (the command line, a second launch), possibly relative to the
   * folder the program was started in: a folder opens as that folder, a file opens in its folder,
   * and a path that names nothing is reported as it was handed.
   */
  async function openHandedPath(handed: string): Promise<void> {
    let path = handed
    if (!handed.startsWith('/')) {
      try {
        path = await resolvePath(handed)
      } catch {
        /* taken as given */
      }
    }
    const kind = await listings.kindOf(path)
    if (kind === 'folder') await loadFolder(path)
    else if (kind === 'other') await openImagePath(path)
    else options.onMissingPath?.(handed)
  }

  async function openFile(): Promise<void> {
    const chosen = await openDialog({ filters: [{ name: 'Images', extensions: [...imageExtensions] }] })
    if (typeof chosen === 'string' && chosen !== '') await openImagePath(chosen)
  }

  async function openFolder(): Promise<void> {
    const chosen = await openDialog({ directory: true })
    if (typeof chosen !== 'string' || chosen === '') return
    try {
      await saveBookmark(chosen)
    } catch {
      /* the folder opens all the same */
    }
    await loadFolder(chosen)
  }

  /**
   * Start-up: reopens the last folder when the preference asks for it and the folder exists, unless
   * a folder was opened meanwhile.
   */
  async function openLastFolder(): Promise<void> {
    const last = lastOpenedFolder.value
    if (!openLastFolderOnStartup.value || !last) return
    const before = generation
    try {
      if ((await fileExists(last)) && generation === before) await loadFolder(last)
    } catch (error) {
      console.error('[Yarvo Vue] Error loading last folder:', error)
    }
  }

  function setOpenLastFolderOnStartup(value: boolean): void {
    openLastFolderOnStartup.value = value
    writeFlag(OPEN_LAST_FOLDER_KEY, value)
  }

  async function stepHistory(delta: number): Promise<void> {
    const target = folderHistoryIndex.value + delta
    if (target < 0 || target >= folderHistory.value.length) return
    isNavigatingHistory.value = true
    try {
      folderHistoryIndex.value = target
      await loadFolder(folderHistory.value[target])
    } finally {
      isNavigatingHistory.value = false
    }
  }

  const goBack = () => stepHistory(-1)
  const goForward = () => stepHistory(1)

  function pauseRefresh() {
    refreshPaused.value = true
    pauseTimer.start(REFRESH_PAUSE_MS, () => (refreshPaused.value = false))
  }

  async function applyRefreshedList(fresh: ImageItem[]) {
    const remembered = list.currentImage.value?.path ?? null
    const oldIndex = list.currentIndex.value
    list.images.value = fresh
    if (remembered === null) {
      // Nothing was shown (the folder had no image): the first image of the new list is.
      const first = list.filteredImages.value[0]
      if (first) {
        list.currentIndex.value = 0
        await options.showImage(first.path)
      }
    } else {
      const filtered = list.filteredImages.value
      const kept = filtered.findIndex((i) => i.path === remembered)
      if (kept >= 0) {
        list.currentIndex.value = kept
      } else if (filtered.length > 0) {
        const index = Math.min(oldIndex, filtered.length - 1)
        list.currentIndex.value = index
        await options.showImage(filtered[index].path)
      } else {
        list.currentIndex.value = 0
        options.clearImage()
      }
    }
    void options.loadThumbnails()
  }

  /** The silent refresh on focus; a refresh started while one runs is skipped. */
  async function refreshCurrentFolder(): Promise<void> {
    const folder = currentFolder.value
    if (folder === null || refreshPaused.value || refreshing) return
    refreshing = true
    const mine = generation
    try {
      let listing: ListingEntry[]
      try {
        listing = await listings.read(folder, true)
      } catch {
        pauseRefresh()
        return
      }
      // An open that started meanwhile owns the list now.
      if (mine !== generation || currentFolder.value !== folder) return
      const fresh = buildImageList(folder, listing)
      if (!samePaths(list.images.value, fresh)) await applyRefreshedList(fresh)
      await tree.refreshExpandedFolders()
    } finally {
      refreshing = false
    }
  }

  return {
    currentFolder,
    folderHistory,
    folderHistoryIndex,
    isNavigatingHistory,
    canGoBack,
    canGoForward,
    refreshPaused,
    lastOpenedFolder,
    openLastFolderOnStartup,
    fileSizes,
    listingPending,
    loadFolder,
    openImagePath,
    openHandedPath,
    openFile,
    openFolder,
    openLastFolder,
    setOpenLastFolderOnStartup,
    goBack,
    goForward,
    refreshCurrentFolder,
  }
}

export type FolderBrowser = ReturnType<typeof useFolderBrowser>

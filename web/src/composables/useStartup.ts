// The page's start-up sequence, run once when App is mounted. Every step handles its own failure;
// the user never sees a start-up error. Its subscriptions end with the component.
import { ref } from 'vue'
import { listen } from '../bridge'
import { getPendingFile, restoreBookmarks } from '../bridge/commands'
import { exists, onFocusChanged, standardFolder } from '../bridge/services'
import { nameOf, normalizeFolder, volumesFolderFor } from '../lib/folderPaths'
import { useScopeEnd } from './useEventListener'
import { logDebug, type FolderBrowser } from './useFolderBrowser'
import type { FileTree } from './useFileTree'
import { defaultQuickAccess, type QuickAccess } from './useQuickAccess'

export interface StartupOptions {
  browser: Pick<FolderBrowser, 'currentFolder' | 'openHandedPath' | 'openLastFolder' | 'refreshCurrentFolder'>
  tree: Pick<
    FileTree,
    'homeFolder' | 'volumesFolder' | 'fileTreeRoot' | 'alwaysUseMacintoshHDAsRoot' | 'loadFolderChildren'
  >
  quickAccess: Pick<QuickAccess, 'defaultQuickAccessFolders' | 'loadQuickAccess'>
  /** Asks the program's version (shown on the empty screen); handles its own failure. */
  initVersion(): Promise<void>
  /** The update check, started without waiting; it only fills the update state. */
  checkForUpdates(): Promise<unknown>
  /** Finds (and creates) the cache folder of renditions and thumbnails. */
  initCacheDir(): Promise<void>
}

/** The folder that holds the mounted volumes: /run/media/$USER or /media/$USER. */
async function lookUpVolumesFolder(home: string): Promise<string> {
  try {
    return await standardFolder('volumes')
  } catch {
    const user = nameOf(normalizeFolder(home))
    return volumesFolderFor(user, await exists(`/run/media/${user}`).catch(() => false))
  }
}

export function useStartup({ browser, tree, quickAccess, initVersion, checkForUpdates, initCacheDir }: StartupOptions) {
  let disposed = false
  /** True once every start-up step has run (the end-to-end tests wait for it). */
  const started = ref(false)
  const drops: (() => void)[] = []
  // "file-open" events that arrive before the page is ready for them wait here: the file named on
  // the command line is announced while the start-up still runs.
  let fileOpenReady = false
  const earlyFileOpens: string[] = []
  /** A file was handed over by "file-open": the start-up does not reopen the last folder then. */
  let fileHanded = false

  function keep(drop: () => void) {
    if (disposed) drop()
    else drops.push(drop)
  }

  function openHandedFile(payload: unknown) {
    console.log('[Yarvo Vue] Received file-open event:', payload)
    if (typeof payload === 'string' && payload !== '') void browser.openHandedPath(payload)
  }

  /** Answers once the tree's root is chosen; `rootLoaded` settles when its children are read. */
  async function initQuickAccessAndRoot(): Promise<{ rootLoaded: Promise<unknown> }> {
    try {
      // The lookups are asked together: each answers at once.
      const [home, desktop, documents, pictures, downloads] = await Promise.all(
        (['home', 'desktop', 'documents', 'pictures', 'downloads'] as const).map((name) => standardFolder(name)),
      )
      tree.homeFolder.value = home
      tree.volumesFolder.value = await lookUpVolumesFolder(home)
      const root = tree.alwaysUseMacintoshHDAsRoot.value ? '/' : normalizeFolder(home)
      tree.fileTreeRoot.value = root
      quickAccess.defaultQuickAccessFolders.value = defaultQuickAccess({
        home, desktop, documents, pictures, downloads, volumes: tree.volumesFolder.value,
      })
      quickAccess.loadQuickAccess()
      return { rootLoaded: tree.loadFolderChildren(root) }
    } catch (error) {
      console.error('Error initializing quick access folders:', error)
      tree.fileTreeRoot.value = '/'
      return { rootLoaded: tree.loadFolderChildren('/') }
    }
  }

  /** Answers whether a file was handed over; `asked` is the core's answer, asked at the start. */
  async function openPendingFile(asked: Promise<string | null>): Promise<boolean> {
    let handedOver = false
    try {
      const pending = await asked
      // Goes out in order with the requests that follow, without holding them up.
      void logDebug(`Pending file: ${pending ?? 'null'}`)
      console.log('[Yarvo Vue] Pending file:', pending)
      if (pending !== null && pending !== '') {
        handedOver = true
        await logDebug(`Loading folder for: ${pending}`)
        await browser.openHandedPath(pending)
        await logDebug('Folder loaded successfully')
      }
    } catch (error) {
      console.error('[Yarvo Vue] Error getting pending file:', error)
      await logDebug(`Error: ${error}`)
    }
    return handedOver
  }

  async function run(): Promise<void> {
    // Listen for handed-over files from the first moment; they are opened once the start-up
    // has reached its own step for them.
    listen<string>('file-open', (e) => {
      fileHanded = true
      if (fileOpenReady) openHandedFile(e.payload)
      else earlyFileOpens.push(e.payload)
    })
      .then(keep)
      .catch((error) => console.error('[Yarvo Vue] Error listening for file-open:', error))

    // The first requests go out together (the core takes its commands in the order sent, so the
    // earlier grants are restored before any folder is read); a file handed over opens as soon as
    // the cache folders and the tree's root are known, while the root's folders are still read.
    const version = initVersion()
    const bookmarks = restoreBookmarks().catch(() => {
      /* earlier grants that cannot be restored are simply not there */
    })
    void checkForUpdates()
    const cacheDir = initCacheDir().catch((error) => console.error('Error initializing cache dir:', error))
    const root = initQuickAccessAndRoot()
    // Asked with the first requests, so that its answer is there when the start-up reaches it.
    const pending = getPendingFile()
    pending.catch(() => {
      /* handled at its step */
    })
    const [{ rootLoaded }] = await Promise.all([root, version, bookmarks, cacheDir])
    if (disposed) return
    const handedOver = (await openPendingFile(pending)) || earlyFileOpens.length > 0
    fileOpenReady = true
    for (const path of earlyFileOpens.splice(0)) openHandedFile(path)
    await rootLoaded
    // The last folder is for a start with nothing to show: never once something is open.
    if (!handedOver && !fileHanded && browser.currentFolder.value === null) await browser.openLastFolder()
    if (disposed) return
    try {
      keep(
        await onFocusChanged((focused) => {
          if (focused && browser.currentFolder.value !== null) void browser.refreshCurrentFolder()
        }),
      )
    } catch (error) {
      console.error('Error listening for focus changes:', error)
    }
    started.value = true
  }

  /** Ends the subscriptions; a start-up still running stops at its next step. */
  function dispose(): void {
    disposed = true
    for (const drop of drops.splice(0)) drop()
  }
  useScopeEnd(dispose)

  return { started, run, dispose }
}

// The page's start-up sequence, run once when App is mounted, and its clean-up at unmount.
// Every step handles its own failure; the user never sees a start-up error.
import { invoke, listen } from '../bridge'
import { exists, getVersion, onFocusChanged, standardFolder } from '../bridge/services'
import { nameOf, normalizeFolder } from './folderPaths'
import type { AppState } from './useAppState'
import { logDebug, type FolderBrowser } from './useFolderBrowser'
import type { FileTree } from './useFileTree'
import { defaultQuickAccess, type QuickAccess } from './useQuickAccess'

export interface StartupParts {
  state: AppState
  browser: Pick<FolderBrowser, 'loadFolder' | 'openImagePath' | 'refreshCurrentFolder'>
  tree: Pick<FileTree, 'loadFolderChildren'>
  quickAccess: Pick<QuickAccess, 'loadQuickAccess'>
}

/** The folder that holds the mounted volumes: /run/media/$USER or /media/$USER. */
async function lookUpVolumesFolder(home: string): Promise<string> {
  try {
    return await standardFolder('volumes')
  } catch {
    const user = nameOf(normalizeFolder(home))
    const udisks = `/run/media/${user}`
    return (await exists(udisks).catch(() => false)) ? udisks : `/media/${user}`
  }
}

export function useStartup({ state, browser, tree, quickAccess }: StartupParts) {
  const { hooks } = state
  let disposed = false
  const drops: (() => void)[] = []
  // "file-open" events that arrive before the page is ready for them wait here: the file named on
  // the command line is announced while the start-up still runs.
  let fileOpenReady = false
  const earlyFileOpens: string[] = []

  const onKeyDown = (e: KeyboardEvent) => hooks.onKeyDown(e)
  const onMouseMove = (e: MouseEvent) => hooks.onMouseMove(e)
  const onMouseUp = (e: MouseEvent) => hooks.onMouseUp(e)

  function keep(drop: () => void) {
    if (disposed) drop()
    else drops.push(drop)
  }

  function openHandedFile(payload: unknown) {
    console.log('[Yarvo Vue] Received file-open event:', payload)
    if (typeof payload === 'string' && payload !== '') void browser.openImagePath(payload)
  }

  async function initVersion() {
    try {
      state.appVersion.value = await getVersion()
    } catch (error) {
      console.error('Error getting version:', error)
    }
  }

  async function initQuickAccessAndRoot() {
    try {
      const home = await standardFolder('home')
      const desktop = await standardFolder('desktop')
      const documents = await standardFolder('documents')
      const pictures = await standardFolder('pictures')
      const downloads = await standardFolder('downloads')
      state.homeFolder.value = home
      state.volumesFolder.value = await lookUpVolumesFolder(home)
      const root = state.alwaysUseMacintoshHDAsRoot.value ? '/' : normalizeFolder(home)
      state.fileTreeRoot.value = root
      await tree.loadFolderChildren(root)
      state.defaultQuickAccessFolders.value = defaultQuickAccess({
        home, desktop, documents, pictures, downloads, volumes: state.volumesFolder.value,
      })
      quickAccess.loadQuickAccess()
    } catch (error) {
      console.error('Error initializing quick access folders:', error)
      state.fileTreeRoot.value = '/'
      await tree.loadFolderChildren('/')
    }
  }

  /** Answers whether a file was handed over. */
  async function openPendingFile(): Promise<boolean> {
    let handedOver = false
    try {
      const pending = await invoke<string | null>('get_pending_file')
      await logDebug(`Pending file: ${pending ?? 'null'}`)
      console.log('[Yarvo Vue] Pending file:', pending)
      if (typeof pending === 'string' && pending !== '') {
        handedOver = true
        await logDebug(`Loading folder for: ${pending}`)
        await browser.openImagePath(pending)
        await logDebug('Folder loaded successfully')
      }
    } catch (error) {
      console.error('[Yarvo Vue] Error getting pending file:', error)
      await logDebug(`Error: ${error}`)
    }
    return handedOver
  }

  async function openLastFolder() {
    const last = state.lastOpenedFolder.value
    if (!state.openLastFolderOnStartup.value || !last) return
    try {
      if (await invoke<boolean>('file_exists', { path: last })) await browser.loadFolder(last)
    } catch (error) {
      console.error('[Yarvo Vue] Error loading last folder:', error)
    }
  }

  async function run(): Promise<void> {
    // Listen for handed-over files from the first moment; they are opened once the start-up
    // has reached its own step for them.
    listen<string>('file-open', (e) => {
      if (fileOpenReady) openHandedFile(e.payload)
      else earlyFileOpens.push(e.payload)
    })
      .then(keep)
      .catch((error) => console.error('[Yarvo Vue] Error listening for file-open:', error))

    await initVersion()
    window.addEventListener('keydown', onKeyDown)
    window.addEventListener('mousemove', onMouseMove)
    window.addEventListener('mouseup', onMouseUp)
    try {
      await invoke('restore_bookmarks')
    } catch {
      /* earlier grants that cannot be restored are simply not there */
    }
    hooks.checkForUpdates().catch(() => {})
    await hooks.initCacheDir().catch((error) => console.error('Error initializing cache dir:', error))
    await hooks.initUndoCacheDir().catch((error) => console.error('Error initializing undo cache:', error))
    await initQuickAccessAndRoot()
    if (disposed) return
    const handedOver = (await openPendingFile()) || earlyFileOpens.length > 0
    if (!handedOver) await openLastFolder()
    if (disposed) return
    fileOpenReady = true
    for (const path of earlyFileOpens.splice(0)) openHandedFile(path)
    try {
      keep(
        await onFocusChanged((focused) => {
          if (focused && state.currentFolder.value !== null) void browser.refreshCurrentFolder()
        }),
      )
    } catch (error) {
      console.error('Error listening for focus changes:', error)
    }
  }

  function dispose(): void {
    disposed = true
    window.removeEventListener('keydown', onKeyDown)
    window.removeEventListener('mousemove', onMouseMove)
    window.removeEventListener('mouseup', onMouseUp)
    for (const drop of drops.splice(0)) drop()
    hooks.clearCurrentImage()
  }

  return { run, dispose, initVersion }
}

// The folder tree of the sidebar: its root, lazily loaded children with hidden folders left out,
// revealing the open folder, row clicks, keyboard moves, scrolling, showing and resizing.
import { nextTick } from 'vue'
import { invoke } from '../bridge'
import { openDialog } from '../bridge/services'
import {
  compareNames,
  folderOf,
  isInsideFolder,
  joinPath,
  nameOf,
  normalizeFolder,
} from './folderPaths'
import { followPointer } from './followPointer'
import { readFolderListing } from './useFolderBrowser'
import type { AppState, FolderItem, QuickAccessEntry } from './useAppState'
import { clamp, writeStored } from './storage'
import { FILE_TREE_MAX_WIDTH, FILE_TREE_MIN_WIDTH } from './useAppState'

export interface FileTreeOptions {
  /** Opens a folder (the folder browser's `loadFolder`). */
  loadFolder(path: string): Promise<void>
  /** The tree's scrolling area, when it is drawn. */
  treeArea?: () => HTMLElement | null
}

/** The chain of folders that reveals `path`: "/", every prefix ending before a "/", the path. */
export function revealChain(path: string): string[] {
  const folder = normalizeFolder(path)
  const chain = ['/']
  for (let cut = folder.indexOf('/', 1); cut > 0; cut = folder.indexOf('/', cut + 1)) {
    chain.push(folder.slice(0, cut))
  }
  if (folder !== '/') chain.push(folder)
  return chain
}

/**
 * The tree root for a folder: "/" when always asked for; the home folder when the folder lies
 * inside it; the volume when it lies on one; else "/".
 */
export function treeRootFor(
  folder: string,
  options: { alwaysRoot: boolean; home: string; volumes: string },
): string {
  if (options.alwaysRoot) return '/'
  if (isInsideFolder(folder, options.home)) return normalizeFolder(options.home)
  const volumes = normalizeFolder(options.volumes)
  if (volumes !== '/' && folder.startsWith(volumes + '/')) {
    const rest = folder.slice(volumes.length + 1)
    const volume = rest.split('/')[0]
    if (volume !== '') return `${volumes}/${volume}`
  }
  return '/'
}

export type TreeMove = 'ArrowUp' | 'ArrowDown' | 'ArrowRight' | 'ArrowLeft' | 'Enter'
const TREE_KEYS: readonly string[] = ['ArrowUp', 'ArrowDown', 'ArrowRight', 'ArrowLeft', 'Enter']

export function useFileTree(state: AppState, options: FileTreeOptions) {
  const treeArea = options.treeArea ?? (() => null)
  let stopResizing: (() => void) | null = null

  function chooseTreeRoot(folder: string): string {
    return treeRootFor(normalizeFolder(folder), {
      alwaysRoot: state.alwaysUseMacintoshHDAsRoot.value,
      home: state.homeFolder.value,
      volumes: state.volumesFolder.value,
    })
  }

  async function loadFolderChildren(path: string): Promise<FolderItem[]> {
    const folder = normalizeFolder(path)
    const volumes = normalizeFolder(state.volumesFolder.value)
    try {
      const listing = await readFolderListing(state, folder)
      let items: FolderItem[] = listing
        .filter((e) => e.name !== '' && !e.name.startsWith('.') && !e.isFile)
        .map((e) => ({ name: e.name, path: joinPath(folder, e.name), isDir: true as const }))
      if (folder !== volumes) {
        const answer = await invoke<string[]>('get_hidden_paths', { paths: items.map((i) => i.path) })
        const hidden = new Set(Array.isArray(answer) ? answer : [])
        // The volumes folder, and the folders that lead to it, stay reachable even when flagged.
        items = items.filter((i) => isInsideFolder(volumes, i.path) || !hidden.has(i.path))
      }
      items.sort((a, b) => compareNames(a.name, b.name))
      const contents = new Map(state.folderContents.value)
      contents.set(folder, items)
      state.folderContents.value = contents
      return items
    } catch (error) {
      console.error('Error loading folder tree:', error)
      return []
    }
  }

  function setExpanded(mutate: (set: Set<string>) => void) {
    const next = new Set(state.expandedFolders.value)
    mutate(next)
    state.expandedFolders.value = next
  }

  async function toggleFolder(path: string): Promise<void> {
    const folder = normalizeFolder(path)
    if (state.expandedFolders.value.has(folder)) {
      setExpanded((s) => s.delete(folder))
      return
    }
    setExpanded((s) => s.add(folder))
    if (!state.folderContents.value.has(folder)) await loadFolderChildren(folder)
  }

  async function revealFolderInTree(path: string): Promise<void> {
    for (const folder of revealChain(path)) {
      setExpanded((s) => s.add(folder))
      if (!state.folderContents.value.has(folder)) await loadFolderChildren(folder)
    }
    void scrollCurrentFolderIntoView()
  }

  async function refreshExpandedFolders(): Promise<void> {
    for (const folder of [...state.expandedFolders.value]) {
      state.folderListingCache.delete(folder)
      await loadFolderChildren(folder)
    }
    const open = state.currentFolder.value
    if (open !== null && open !== '/') {
      const parent = folderOf(open)
      if (state.expandedFolders.value.has(parent)) {
        state.folderListingCache.delete(parent)
        await loadFolderChildren(parent)
      }
    }
  }

  /** A click on a child row. */
  async function selectItem(item: FolderItem): Promise<void> {
    const folder = normalizeFolder(item.path)
    if (state.expandedFolders.value.has(folder)) {
      if (folder === state.currentFolder.value) await toggleFolder(folder)
      else await options.loadFolder(folder)
      return
    }
    await toggleFolder(folder)
    await options.loadFolder(folder)
  }

  /** The rows as drawn: the root, then depth first the children of every expanded folder. */
  function visibleTreePaths(): string[] {
    const root = state.fileTreeRoot.value
    if (root === null) return []
    const rows = [root]
    const walk = (folder: string) => {
      if (!state.expandedFolders.value.has(folder)) return
      for (const child of state.folderContents.value.get(folder) ?? []) {
        rows.push(child.path)
        walk(child.path)
      }
    }
    walk(root)
    return rows
  }

  function handleTreeKeydown(event: KeyboardEvent): void {
    const rows = visibleTreePaths()
    if (rows.length === 0) return
    if (state.selectedPath.value === null || !rows.includes(state.selectedPath.value)) {
      state.selectedPath.value = state.currentFolder.value ?? rows[0]
    }
    const selected = state.selectedPath.value
    const i = rows.indexOf(selected)
    if (TREE_KEYS.includes(event.key)) event.preventDefault()
    switch (event.key) {
      case 'ArrowUp':
        if (i > 0) state.selectedPath.value = rows[i - 1]
        break
      case 'ArrowDown':
        if (i < rows.length - 1) state.selectedPath.value = rows[i + 1]
        break
      case 'ArrowRight':
        if (!state.expandedFolders.value.has(selected)) void toggleFolder(selected)
        break
      case 'ArrowLeft':
        if (state.expandedFolders.value.has(selected)) void toggleFolder(selected)
        else if (rows.includes(folderOf(selected))) state.selectedPath.value = folderOf(selected)
        break
      case 'Enter':
        void options.loadFolder(selected)
        break
    }
    void scrollSelectedIntoView()
  }

  async function scrollRowIntoView(path: string | null, onlyWhenOutside: boolean) {
    await nextTick()
    const area = treeArea()
    if (!area || path === null) return
    const row = Array.from(area.querySelectorAll<HTMLElement>('[data-tree-path]')).find(
      (el) => el.dataset.treePath === path,
    )
    if (!row) return
    const box = area.getBoundingClientRect()
    const rect = row.getBoundingClientRect()
    if (onlyWhenOutside && rect.top >= box.top && rect.bottom <= box.bottom) return
    const top = area.scrollTop + (rect.top - box.top) - box.height / 2
    if (typeof area.scrollTo === 'function') area.scrollTo({ top, behavior: 'smooth' })
    else area.scrollTop = top
  }

  const scrollCurrentFolderIntoView = () => scrollRowIntoView(state.currentFolder.value, false)
  const scrollSelectedIntoView = () => scrollRowIntoView(state.selectedPath.value, true)

  function toggleFileTree(): void {
    state.showFileTree.value = !state.showFileTree.value
    writeStored('yarvo-showFileTree', String(state.showFileTree.value))
    if (!state.showFileTree.value) return
    if (state.showFavoritesPanel.value) {
      state.showFavoritesPanel.value = false
      writeStored('yarvo-showFavoritesPanel', 'false')
    }
    if (state.currentFolder.value !== null) void scrollCurrentFolderIntoView()
  }

  function startResize(event: MouseEvent): void {
    event.preventDefault()
    stopResizing?.()
    state.isResizingFileTree.value = true
    const stopFollowing = followPointer(
      (e) => {
        if (!state.isResizingFileTree.value) return
        state.fileTreeWidth.value = clamp(e.clientX, FILE_TREE_MIN_WIDTH, FILE_TREE_MAX_WIDTH)
        writeStored('yarvo-fileTreeWidth', String(state.fileTreeWidth.value))
      },
      () => stopResizing?.(),
    )
    stopResizing = () => {
      state.isResizingFileTree.value = false
      stopFollowing()
      stopResizing = null
    }
  }

  /** The settings dialog's always-root switch. */
  function setAlwaysUseRoot(value: boolean): void {
    state.alwaysUseMacintoshHDAsRoot.value = value
    writeStored('yarvo-alwaysRootMacintoshHD', String(value))
    if (value && state.fileTreeRoot.value !== '/') {
      state.fileTreeRoot.value = '/'
      state.expandedFolders.value = new Set()
      void loadFolderChildren('/')
    }
  }

  /** A quick-access click: roots the tree for the entry, opens it and selects its row. */
  async function openQuickAccessFolder(entry: QuickAccessEntry): Promise<void> {
    const root = chooseTreeRoot(entry.path)
    if (root !== state.fileTreeRoot.value) {
      state.fileTreeRoot.value = root
      state.expandedFolders.value = new Set()
      await loadFolderChildren(root)
    }
    await options.loadFolder(entry.path)
    state.selectedPath.value = entry.path
    void scrollCurrentFolderIntoView()
  }

  /** The header's choose-root button: no bookmark is saved on this road. */
  async function openRoot(): Promise<void> {
    const chosen = await openDialog({ directory: true })
    if (typeof chosen === 'string' && chosen !== '') await options.loadFolder(chosen)
  }

  /** The label of a root row: the root folder's name ("" for "/", drawn with its own text). */
  function rootLabel(root: string): string {
    return root === '/' ? '' : nameOf(normalizeFolder(root))
  }

  function dispose() {
    stopResizing?.()
  }

  return {
    chooseTreeRoot,
    loadFolderChildren,
    revealFolderInTree,
    refreshExpandedFolders,
    toggleFolder,
    selectItem,
    visibleTreePaths,
    handleTreeKeydown,
    scrollCurrentFolderIntoView,
    scrollSelectedIntoView,
    toggleFileTree,
    startResize,
    setAlwaysUseRoot,
    openQuickAccessFolder,
    openRoot,
    rootLabel,
    dispose,
  }
}

export type FileTree = ReturnType<typeof useFileTree>

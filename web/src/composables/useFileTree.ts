// The folder tree of the sidebar: its root, lazily loaded children with hidden folders left out,
// revealing the open folder, row clicks, keyboard moves and scrolling.
import { nextTick, ref, type Ref } from 'vue'
import { getHiddenPaths } from '../bridge/commands'
import { openDialog } from '../bridge/services'
import {
  compareNames,
  folderOf,
  isInsideFolder,
  joinPath,
  nameOf,
  normalizeFolder,
} from '../lib/folderPaths'
import { readFlag, writeFlag } from '../lib/storage'
import type { FolderListings } from './useFolderListings'
import type { QuickAccessEntry } from './useQuickAccess'

const ALWAYS_ROOT_KEY = 'yarvo-alwaysRootMacintoshHD'

/** One row of the folder tree below its root. */
export interface FolderItem {
  name: string
  path: string
  isDir: true
}

export interface FileTreeOptions {
  listings: FolderListings
  /** The folder open in the browser. */
  currentFolder: Readonly<Ref<string | null>>
  /** Opens a folder (the folder browser's `loadFolder`). */
  loadFolder(path: string): Promise<void>
  /** The tree's scrolling area, when it is drawn. */
  treeArea?: () => HTMLElement | null
  /** A quick-access entry names a folder that is not there (the user is told). */
  onMissingFolder?(path: string): void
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

export function useFileTree(options: FileTreeOptions) {
  const { listings, currentFolder } = options
  const treeArea = options.treeArea ?? (() => null)
  const fileTreeRoot = ref<string | null>(null)
  const expandedFolders = ref<Set<string>>(new Set())
  const folderContents = ref<Map<string, FolderItem[]>>(new Map())
  const selectedPath = ref<string | null>(null)
  const isFileTreeFocused = ref(false)
  const homeFolder = ref('/')
  const volumesFolder = ref('/media')
  const alwaysUseMacintoshHDAsRoot = ref(readFlag(ALWAYS_ROOT_KEY, false))

  function chooseTreeRoot(folder: string): string {
    return treeRootFor(normalizeFolder(folder), {
      alwaysRoot: alwaysUseMacintoshHDAsRoot.value,
      home: homeFolder.value,
      volumes: volumesFolder.value,
    })
  }

  /** Roots the tree for a folder being opened; a new root starts with nothing expanded. */
  async function rootAt(folder: string): Promise<void> {
    const root = chooseTreeRoot(folder)
    if (fileTreeRoot.value === null) {
      fileTreeRoot.value = root
      await loadFolderChildren(root)
    } else if (fileTreeRoot.value !== root) {
      fileTreeRoot.value = root
      expandedFolders.value = new Set()
      await loadFolderChildren(root)
    }
  }

  async function loadFolderChildren(path: string): Promise<FolderItem[]> {
    const folder = normalizeFolder(path)
    const volumes = normalizeFolder(volumesFolder.value)
    try {
      const listing = await listings.read(folder)
      const candidates = listing.filter((e) => e.name !== '' && !e.name.startsWith('.') && !e.isFile)
      // A link (or an entry of unknown kind) is a row only when what it leads to is a folder.
      const isFolder = await Promise.all(
        candidates.map((e) =>
          e.isDirectory ? true : listings.kindOf(joinPath(folder, e.name)).then((kind) => kind === 'folder'),
        ),
      )
      let items: FolderItem[] = candidates
        .filter((_, i) => isFolder[i])
        .map((e) => ({ name: e.name, path: joinPath(folder, e.name), isDir: true as const }))
      if (folder !== volumes) {
        const hidden = new Set(await getHiddenPaths(items.map((i) => i.path)))
        // The volumes folder, and the folders that lead to it, stay reachable even when flagged.
        items = items.filter((i) => isInsideFolder(volumes, i.path) || !hidden.has(i.path))
      }
      items.sort((a, b) => compareNames(a.name, b.name))
      // Changed in place: only the rows that read this folder's entry are drawn again, not every
      // row of the tree.
      folderContents.value.set(folder, items)
      return items
    } catch (error) {
      console.error('Error loading folder tree:', error)
      return []
    }
  }

  /** Changes the expanded set in place: only the rows whose own state changes are drawn again. */
  function setExpanded(mutate: (set: Set<string>) => void) {
    mutate(expandedFolders.value)
  }

  async function toggleFolder(path: string): Promise<void> {
    const folder = normalizeFolder(path)
    if (expandedFolders.value.has(folder)) {
      setExpanded((s) => s.delete(folder))
      return
    }
    setExpanded((s) => s.add(folder))
    if (!folderContents.value.has(folder)) await loadFolderChildren(folder)
  }

  async function revealFolderInTree(path: string): Promise<void> {
    for (const folder of revealChain(path)) {
      setExpanded((s) => s.add(folder))
      if (!folderContents.value.has(folder)) await loadFolderChildren(folder)
    }
    void scrollCurrentFolderIntoView()
  }

  async function refreshExpandedFolders(): Promise<void> {
    for (const folder of [...expandedFolders.value]) {
      listings.forget(folder)
      await loadFolderChildren(folder)
    }
    const open = currentFolder.value
    if (open !== null && open !== '/') {
      const parent = folderOf(open)
      if (expandedFolders.value.has(parent)) {
        listings.forget(parent)
        await loadFolderChildren(parent)
      }
    }
  }

  /** A click on a child row. */
  async function selectItem(item: FolderItem): Promise<void> {
    const folder = normalizeFolder(item.path)
    if (expandedFolders.value.has(folder)) {
      if (folder === currentFolder.value) await toggleFolder(folder)
      else await options.loadFolder(folder)
      return
    }
    await toggleFolder(folder)
    await options.loadFolder(folder)
  }

  /** The rows as drawn: the root, then depth first the children of every expanded folder. */
  function visibleTreePaths(): string[] {
    const root = fileTreeRoot.value
    if (root === null) return []
    const rows = [root]
    const walk = (folder: string) => {
      if (!expandedFolders.value.has(folder)) return
      for (const child of folderContents.value.get(folder) ?? []) {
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
    if (selectedPath.value === null || !rows.includes(selectedPath.value)) {
      selectedPath.value = currentFolder.value ?? rows[0]
    }
    const selected = selectedPath.value
    const i = rows.indexOf(selected)
    if (TREE_KEYS.includes(event.key)) event.preventDefault()
    switch (event.key) {
      case 'ArrowUp':
        if (i > 0) selectedPath.value = rows[i - 1]
        break
      case 'ArrowDown':
        if (i < rows.length - 1) selectedPath.value = rows[i + 1]
        break
      case 'ArrowRight':
        if (!expandedFolders.value.has(selected)) void toggleFolder(selected)
        break
      case 'ArrowLeft':
        if (expandedFolders.value.has(selected)) void toggleFolder(selected)
        else if (rows.includes(folderOf(selected))) selectedPath.value = folderOf(selected)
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

  const scrollCurrentFolderIntoView = () => scrollRowIntoView(currentFolder.value, false)
  const scrollSelectedIntoView = () => scrollRowIntoView(selectedPath.value, true)

  /** The settings dialog's always-root switch. */
  function setAlwaysUseRoot(value: boolean): void {
    alwaysUseMacintoshHDAsRoot.value = value
    writeFlag(ALWAYS_ROOT_KEY, value)
    if (value && fileTreeRoot.value !== '/') {
      fileTreeRoot.value = '/'
      expandedFolders.value = new Set()
      void loadFolderChildren('/')
    }
  }

  /** A quick-access click: roots the tree for the entry, opens it and selects its row. */
  async function openQuickAccessFolder(entry: QuickAccessEntry): Promise<void> {
    // Only a folder that is there is opened: a missing one is reported and nothing changes
    // (no root, no current folder, nothing stored).
    if ((await listings.kindOf(entry.path)) === 'missing') {
      options.onMissingFolder?.(entry.path)
      return
    }
    const root = chooseTreeRoot(entry.path)
    if (root !== fileTreeRoot.value) {
      fileTreeRoot.value = root
      expandedFolders.value = new Set()
      await loadFolderChildren(root)
    }
    await options.loadFolder(entry.path)
    selectedPath.value = entry.path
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

  return {
    fileTreeRoot,
    expandedFolders,
    folderContents,
    selectedPath,
    isFileTreeFocused,
    homeFolder,
    volumesFolder,
    alwaysUseMacintoshHDAsRoot,
    chooseTreeRoot,
    rootAt,
    loadFolderChildren,
    revealFolderInTree,
    refreshExpandedFolders,
    toggleFolder,
    selectItem,
    visibleTreePaths,
    handleTreeKeydown,
    scrollCurrentFolderIntoView,
    scrollSelectedIntoView,
    setAlwaysUseRoot,
    openQuickAccessFolder,
    openRoot,
    rootLabel,
  }
}

export type FileTree = ReturnType<typeof useFileTree>

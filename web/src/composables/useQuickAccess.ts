// The quick-access list under the folder tree: its standard entries, the stored list, additions,
// removal with confirmation, restoring the defaults and reordering by mouse drag.
import { computed, ref } from 'vue'
import type { MessageKey } from '../i18n'
import { ask } from '../bridge/services'
import { nameOf } from '../lib/folderPaths'
import { readStored, writeStored } from '../lib/storage'
import { usePointerFollow } from './useEventListener'
import { useLocale } from './useLocale'

const QUICK_ACCESS_KEY = 'yarvo-quickAccess'

/** One entry of the quick-access list; `path` is its identity. */
export interface QuickAccessEntry {
  name: string
  path: string
  icon: string
}

export interface StandardFolders {
  home: string
  desktop: string
  documents: string
  pictures: string
  downloads: string
  volumes: string
}

/** The seven standard entries; their labels are the same in every interface language. */
export function defaultQuickAccess(folders: StandardFolders): QuickAccessEntry[] {
  const homeName = folders.home.split('/').filter((part) => part !== '').pop() ?? 'Home'
  return [
    { name: homeName, path: folders.home, icon: 'home' },
    { name: 'Bureau', path: folders.desktop, icon: 'desktop' },
    { name: 'Documents', path: folders.documents, icon: 'folder' },
    { name: 'Images', path: folders.pictures, icon: 'image' },
    { name: 'Téléchargements', path: folders.downloads, icon: 'download' },
    { name: 'Volumes', path: folders.volumes, icon: 'disk' },
    { name: 'Système de fichiers', path: '/', icon: 'disk' },
  ]
}

/** The dictionary texts of the standard entries' stored names (the home entry keeps its folder name). */
const DEFAULT_LABELS: Readonly<Record<string, MessageKey>> = {
  Bureau: 'quickAccessDesktop',
  Documents: 'quickAccessDocuments',
  Images: 'quickAccessPictures',
  Téléchargements: 'quickAccessDownloads',
  Volumes: 'quickAccessVolumes',
  'Système de fichiers': 'macintoshHD',
}

/**
 * The dictionary key an entry is shown under: a standard entry (same name, path and icon as one
 * of the defaults) is shown in the interface language; any other entry under its stored name.
 */
export function defaultLabelKey(entry: QuickAccessEntry, defaults: readonly QuickAccessEntry[]): MessageKey | null {
  const key = DEFAULT_LABELS[entry.name]
  if (key === undefined) return null
  const standard = defaults.some((d) => d.name === entry.name && d.path === entry.path && d.icon === entry.icon)
  return standard ? key : null
}

function isEntry(value: unknown): value is QuickAccessEntry {
  if (typeof value !== 'object' || value === null) return false
  const e = value as Record<string, unknown>
  return typeof e.name === 'string' && typeof e.path === 'string' && typeof e.icon === 'string'
}

/**
 * The stored list, or null when it is missing or unreadable: not JSON, or JSON of another shape
 * (anything but a list of entries with text `name`, `path` and `icon`).
 */
export function parseStoredQuickAccess(text: string | null): QuickAccessEntry[] | null {
  if (text === null) return null
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (!Array.isArray(value) || !value.every(isEntry)) return null
  return value.map((e) => ({ name: e.name, path: e.path, icon: e.icon }))
}

/** Where a dragged row lands: the first row whose vertical middle lies below the pointer. */
export function dropIndexFor(rowMiddles: readonly number[], pointerY: number): number {
  const index = rowMiddles.findIndex((middle) => middle > pointerY)
  return index < 0 ? rowMiddles.length : index
}

/** The list with the row at `from` moved before the row that was at `over`. */
export function reorderedList<T>(list: readonly T[], from: number, over: number): T[] {
  const copy = [...list]
  if (from === over || from < 0 || from >= copy.length) return copy
  const [moved] = copy.splice(from, 1)
  const at = Math.min(from < over ? over - 1 : over, copy.length)
  copy.splice(at, 0, moved)
  return copy
}

export interface QuickAccessOptions {
  /** The element that holds the rows (each row carries `data-qa-index`). */
  container?: () => HTMLElement | null
  /** Opens an entry's folder. */
  openEntry(entry: QuickAccessEntry): Promise<void> | void
}

export function useQuickAccess(options: QuickAccessOptions) {
  const { t } = useLocale()
  const container = options.container ?? (() => null)
  const quickAccessFolders = ref<QuickAccessEntry[]>([])
  /** The standard entries, known once the standard folders were looked up. */
  const defaultQuickAccessFolders = ref<QuickAccessEntry[]>([])
  const dragOverIndex = ref<number | null>(null)
  const draggedQuickAccessIndex = ref<number | null>(null)
  const isQuickAccessDragging = ref(false)
  const pendingQuickAccessDragIndex = ref<number | null>(null)
  const quickAccessDragMoved = ref(false)
  const drag = usePointerFollow()

  /** The name an entry is shown under (the stored entries stay as they are). */
  function labelOf(entry: QuickAccessEntry): string {
    const key = defaultLabelKey(entry, defaultQuickAccessFolders.value)
    return key === null ? entry.name : t(key)
  }
  /** The shown names of the list, row by row. */
  const quickAccessLabels = computed(() => quickAccessFolders.value.map(labelOf))

  function store() {
    writeStored(QUICK_ACCESS_KEY, JSON.stringify(quickAccessFolders.value))
  }

  /** Start-up: the stored list, else a copy of the defaults (which are not stored). */
  function loadQuickAccess(): void {
    const stored = parseStoredQuickAccess(readStored(QUICK_ACCESS_KEY))
    quickAccessFolders.value = stored ?? defaultQuickAccessFolders.value.map((e) => ({ ...e }))
  }

  function addQuickAccess(path: string): void {
    if (quickAccessFolders.value.some((e) => e.path === path)) return
    const name = nameOf(path) || path
    quickAccessFolders.value = [...quickAccessFolders.value, { name, path, icon: 'folder' }]
    store()
  }

  async function removeQuickAccess(path: string): Promise<void> {
    const entry = quickAccessFolders.value.find((e) => e.path === path)
    if (!entry) return
    const yes = await ask(t('confirmRemoveQuickAccess', { name: labelOf(entry) }), {
      title: t('remove'),
      kind: 'warning',
    })
    if (!yes) return
    quickAccessFolders.value = quickAccessFolders.value.filter((e) => e.path !== path)
    store()
  }

  /** Appends the missing defaults; answers how many were appended. */
  function restoreDefaultQuickAccess(): number {
    const list = [...quickAccessFolders.value]
    let added = 0
    for (const entry of defaultQuickAccessFolders.value) {
      if (list.some((e) => e.path === entry.path)) continue
      list.push({ ...entry })
      added += 1
    }
    if (added > 0) {
      quickAccessFolders.value = list
      store()
    }
    window.alert(
      added > 0 ? t('quickAccessRestored', { count: String(added) }) : t('quickAccessAlreadyComplete'),
    )
    return added
  }

  function rowMiddles(): number[] {
    const box = container()
    if (!box) return []
    return Array.from(box.querySelectorAll<HTMLElement>('[data-qa-index]')).map((row) => {
      const rect = row.getBoundingClientRect()
      return rect.top + rect.height / 2
    })
  }

  function endDrag() {
    dragOverIndex.value = null
    draggedQuickAccessIndex.value = null
    pendingQuickAccessDragIndex.value = null
    isQuickAccessDragging.value = false
  }

  function quickAccessMouseDown(event: MouseEvent, index: number): void {
    if (event.button !== 0) return
    pendingQuickAccessDragIndex.value = index
    quickAccessDragMoved.value = false
    const onMove = (e: MouseEvent) => {
      if (!isQuickAccessDragging.value) {
        isQuickAccessDragging.value = true
        draggedQuickAccessIndex.value = pendingQuickAccessDragIndex.value
        quickAccessDragMoved.value = true
      }
      dragOverIndex.value = dropIndexFor(rowMiddles(), e.clientY)
    }
    const onUp = () => {
      drag.stop()
      const from = draggedQuickAccessIndex.value
      const over = dragOverIndex.value
      if (isQuickAccessDragging.value && from !== null && over !== null && from !== over) {
        quickAccessFolders.value = reorderedList(quickAccessFolders.value, from, over)
        store()
      }
      endDrag()
    }
    drag.start(onMove, onUp)
  }

  function quickAccessClick(entry: QuickAccessEntry): void {
    if (quickAccessDragMoved.value) {
      quickAccessDragMoved.value = false
      return
    }
    void options.openEntry(entry)
  }

  return {
    quickAccessFolders,
    quickAccessLabels,
    defaultQuickAccessFolders,
    dragOverIndex,
    draggedQuickAccessIndex,
    isQuickAccessDragging,
    pendingQuickAccessDragIndex,
    quickAccessDragMoved,
    loadQuickAccess,
    addQuickAccess,
    removeQuickAccess,
    restoreDefaultQuickAccess,
    quickAccessMouseDown,
    quickAccessClick,
  }
}

export type QuickAccess = ReturnType<typeof useQuickAccess>

// The page's central state, created once by App and handed to its components and composables.
// Features that live in their own composables (image loading, viewer, search, selection, edits,
// updates, keyboard) plug into `hooks`; until one is installed its hook does nothing.
import { computed, inject, ref, shallowRef, type InjectionKey } from 'vue'
import type { ImageItem, ListingEntry } from './folderPaths'
import { clamp, readFlagOff, readFlagOn, readInteger, readStored } from './storage'

export type { ImageItem, ListingEntry } from './folderPaths'

/** One row of the folder tree below its root. */
export interface FolderItem {
  name: string
  path: string
  isDir: true
}

/** One entry of the quick-access list; `path` is its identity. */
export interface QuickAccessEntry {
  name: string
  path: string
  icon: string
}

export type FavoritesView = null | { kind: 'rating'; minStars: number } | { kind: 'album'; id: string }

/** Operations of other features that the shell's own algorithms call. */
export interface AppHooks {
  /** Shows the image (loads its bytes into `currentImageSrc`); waited. */
  loadImage(path: string): Promise<void>
  /** One thumbnail pass over `images`; never waited. */
  loadThumbnails(): Promise<void>
  /** Scrolls the thumbnail strip to an index of `filteredImages`. */
  scrollToIndex(index: number): void
  /** Releases the object URL of the shown picture and empties `currentImageSrc`. */
  clearCurrentImage(): void
  /** Clears the multiple selection. */
  clearSelection(): void
  /** Start-up: the rendition and thumbnail folder; the undo folder and its pruning. */
  initCacheDir(): Promise<void>
  initUndoCacheDir(): Promise<void>
  /** Start-up: the update check, never waited. */
  checkForUpdates(): Promise<void>
  /** The window's key presses, mouse moves and releases. */
  onKeyDown(event: KeyboardEvent): void
  onMouseMove(event: MouseEvent): void
  onMouseUp(event: MouseEvent): void
}

function defaultHooks(state: { currentImageSrc: { value: string | null } }): AppHooks {
  return {
    loadImage: async () => {},
    loadThumbnails: async () => {},
    scrollToIndex: () => {},
    clearCurrentImage: () => {
      const src = state.currentImageSrc.value
      if (src && src.startsWith('blob:')) URL.revokeObjectURL(src)
      state.currentImageSrc.value = null
    },
    clearSelection: () => {},
    initCacheDir: async () => {},
    initUndoCacheDir: async () => {},
    checkForUpdates: async () => {},
    onKeyDown: () => {},
    onMouseMove: () => {},
    onMouseUp: () => {},
  }
}

export const FILE_TREE_MIN_WIDTH = 200
export const FILE_TREE_MAX_WIDTH = 500
export const FILE_TREE_DEFAULT_WIDTH = 280

export function createAppState() {
  // ---- the list and the shown image
  const images = ref<ImageItem[]>([])
  const currentIndex = ref(0)
  const currentImageSrc = ref<string | null>(null)
  const imageSize = ref({ width: 0, height: 0 })
  const fileSize = ref(0)
  const exifData = shallowRef<Record<string, unknown>>({})
  const histogramData = shallowRef<{ r: number[]; g: number[]; b: number[] } | null>(null)
  const fileSizes = ref<Record<string, number>>({})

  // ---- search (the filters themselves are applied by the search feature through `imageFilter`)
  const searchQuery = ref('')
  const filterExtensions = ref<Set<string>>(new Set())
  const filterSizeMin = ref<number | null>(null)
  const filterSizeMax = ref<number | null>(null)
  const imageFilter = shallowRef<((item: ImageItem) => boolean) | null>(null)
  const isSearchActive = computed(
    () =>
      searchQuery.value !== '' ||
      filterExtensions.value.size > 0 ||
      filterSizeMin.value !== null ||
      filterSizeMax.value !== null,
  )
  const filteredImages = computed(() => {
    const keep = imageFilter.value
    return keep ? images.value.filter(keep) : images.value
  })
  const currentImage = computed<ImageItem | null>(
    () => filteredImages.value[currentIndex.value] ?? null,
  )

  // ---- layout
  const showFileTree = ref(readFlagOn('yarvo-showFileTree'))
  const fileTreeWidth = ref(
    clamp(readInteger('yarvo-fileTreeWidth', FILE_TREE_DEFAULT_WIDTH), FILE_TREE_MIN_WIDTH, FILE_TREE_MAX_WIDTH),
  )
  const isResizingFileTree = ref(false)
  const showFavoritesPanel = ref(readFlagOn('yarvo-showFavoritesPanel'))
  const favoritesPanelWidth = ref(readInteger('yarvo-favoritesPanelWidth', 260))
  const favoritesView = ref<FavoritesView>(null)
  const showInfo = ref(readFlagOn('yarvo-showInfo'))
  const showThumbnails = ref(readFlagOff('yarvo-showThumbnails'))
  const thumbnailsHeight = ref(readInteger('yarvo-thumbnailsHeight', 100))
  const isResizingThumbnails = ref(false)
  const mosaicMode = ref(false)
  const showSearchPanel = ref(false)
  const showSettings = ref(false)
  const showSetDefaultHelp = ref(false)
  const toastMessage = ref<string | null>(null)
  const appVersion = ref('')

  // ---- preferences
  const openLastFolderOnStartup = ref(readFlagOff('yarvo-openLastFolder'))
  const lastOpenedFolder = ref<string | null>(readStored('yarvo-lastFolder'))
  const skipDeleteConfirmation = ref(readFlagOn('yarvo-skipDeleteConfirm'))
  const alwaysUseMacintoshHDAsRoot = ref(readFlagOn('yarvo-alwaysRootMacintoshHD'))

  // ---- folders, tree and history
  const homeFolder = ref('/')
  const volumesFolder = ref('/media')
  const currentFolder = ref<string | null>(null)
  const fileTreeRoot = ref<string | null>(null)
  const expandedFolders = ref<Set<string>>(new Set())
  const folderContents = ref<Map<string, FolderItem[]>>(new Map())
  const folderListingCache = new Map<string, ListingEntry[]>()
  const selectedPath = ref<string | null>(null)
  const isFileTreeFocused = ref(false)
  const refreshPaused = ref(false)
  const folderHistory = ref<string[]>([])
  const folderHistoryIndex = ref(-1)
  const isNavigatingHistory = ref(false)
  const canGoBack = computed(() => folderHistoryIndex.value > 0)
  const canGoForward = computed(() => folderHistoryIndex.value < folderHistory.value.length - 1)

  // ---- quick access
  const quickAccessFolders = ref<QuickAccessEntry[]>([])
  const defaultQuickAccessFolders = ref<QuickAccessEntry[]>([])
  const dragOverIndex = ref<number | null>(null)
  const draggedQuickAccessIndex = ref<number | null>(null)
  const isQuickAccessDragging = ref(false)
  const pendingQuickAccessDragIndex = ref<number | null>(null)
  const quickAccessDragMoved = ref(false)

  // ---- what is drawn
  const hasImages = computed(() => images.value.length > 0)
  const hasFilteredImages = computed(() => filteredImages.value.length > 0)
  const hasSource = computed(() => currentFolder.value !== null || favoritesView.value !== null)
  const showEmptyScreen = computed(() => !hasImages.value && !hasSource.value)
  const canGoPrev = computed(() => currentIndex.value > 0)
  const canGoNext = computed(() => currentIndex.value < filteredImages.value.length - 1)

  const state = {
    images, filteredImages, currentIndex, currentImage, currentImageSrc, imageSize, fileSize,
    exifData, histogramData, fileSizes,
    searchQuery, filterExtensions, filterSizeMin, filterSizeMax, imageFilter, isSearchActive,
    showFileTree, fileTreeWidth, isResizingFileTree, showFavoritesPanel, favoritesPanelWidth,
    favoritesView, showInfo, showThumbnails, thumbnailsHeight, isResizingThumbnails, mosaicMode,
    showSearchPanel, showSettings, showSetDefaultHelp, toastMessage, appVersion,
    openLastFolderOnStartup, lastOpenedFolder, skipDeleteConfirmation, alwaysUseMacintoshHDAsRoot,
    homeFolder, volumesFolder, currentFolder, fileTreeRoot, expandedFolders, folderContents,
    folderListingCache, selectedPath, isFileTreeFocused, refreshPaused,
    folderHistory, folderHistoryIndex, isNavigatingHistory, canGoBack, canGoForward,
    quickAccessFolders, defaultQuickAccessFolders, dragOverIndex, draggedQuickAccessIndex,
    isQuickAccessDragging, pendingQuickAccessDragIndex, quickAccessDragMoved,
    hasImages, hasFilteredImages, hasSource, showEmptyScreen, canGoPrev, canGoNext,
  }
  return { ...state, hooks: defaultHooks(state) }
}

export type AppState = ReturnType<typeof createAppState>

/** Clears the search: name text, extensions and size bounds. */
export function clearSearch(state: AppState): void {
  state.searchQuery.value = ''
  state.filterExtensions.value = new Set()
  state.filterSizeMin.value = null
  state.filterSizeMax.value = null
}

export const APP_STATE: InjectionKey<AppState> = Symbol('app-state')

/** The central state, for components below App. */
export function useAppState(): AppState {
  const state = inject(APP_STATE)
  if (!state) throw new Error('useAppState called outside App')
  return state
}

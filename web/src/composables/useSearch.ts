// The search feature: the three filters over the image list, the filtered list everything else
// works on, and which image stays current when a filter changes.
import { computed, ref, shallowRef, watch, type Ref } from 'vue'
import type { ImageItem } from '../lib/folderPaths'
import { collectExtensions, filterImages, isFilterActive as filtersSet } from '../lib/filters'

export interface SearchOptions {
  /** The whole image list of the folder or view. */
  images: Ref<readonly ImageItem[]>
  /** Known file sizes by full path. */
  fileSizes: Ref<Readonly<Record<string, number>>>
  /** Position of the current image in the filtered list. */
  currentIndex: Ref<number>
  /** Starts showing an image; not waited. */
  loadImage(path: string): unknown
  /** Shows no image. */
  clearCurrentImage(): void
  /** Whether the viewer shows this image or is loading it. */
  isShownOrLoading(path: string): boolean
}

export function useSearch(options: SearchOptions) {
  const { images, fileSizes, currentIndex } = options

  const searchQuery = ref('')
  const filterExtensions = shallowRef<ReadonlySet<string>>(new Set())
  const filterSizeMin = ref<number | null>(null)
  const filterSizeMax = ref<number | null>(null)
  const showSearchPanel = ref(false)

  const filteredImages = computed(() =>
    filterImages(
      images.value,
      searchQuery.value,
      filterExtensions.value,
      filterSizeMin.value,
      filterSizeMax.value,
      fileSizes.value,
    ),
  )
  const currentImage = computed<ImageItem | null>(() => filteredImages.value[currentIndex.value] ?? null)
  const availableExtensions = computed(() => collectExtensions(images.value))
  const isFilterActive = computed(() =>
    filtersSet(searchQuery.value, filterExtensions.value, filterSizeMin.value, filterSizeMax.value),
  )

  // The image to keep current across filter changes. At the end of every step that changed the
  // list, the position or the sizes without touching a filter, it is the current image (nothing
  // current leaves it as it was). A step that changed only filters keeps it, so an image that drops
  // out of the list comes back as current when a later change lists it again.
  let rememberedPath: string | null = currentImage.value?.path ?? null
  const inputs = () =>
    [
      images.value, currentIndex.value, fileSizes.value,
      searchQuery.value, filterExtensions.value, filterSizeMin.value, filterSizeMax.value,
    ] as const
  let seen = inputs()

  function onFilterChange(ownChange: boolean) {
    const list = filteredImages.value
    // The same step also chose the position itself (a folder opening clears the filters while it
    // puts its first image in place): that choice is the image to keep.
    if (ownChange && list[currentIndex.value]) rememberedPath = list[currentIndex.value].path
    if (list.length === 0) {
      currentIndex.value = 0
      options.clearCurrentImage()
      return
    }
    const kept = rememberedPath === null ? -1 : list.findIndex((image) => image.path === rememberedPath)
    if (kept >= 0) {
      currentIndex.value = kept
      if (!options.isShownOrLoading(list[kept].path)) options.loadImage(list[kept].path)
      return
    }
    currentIndex.value = 0
    rememberedPath = list[0].path
    options.loadImage(list[0].path)
  }

  // Runs once the step that made a change is done, before the page is drawn again.
  watch(inputs, (now) => {
    const before = seen
    seen = now
    const ownChange = now.slice(0, 3).some((value, i) => value !== before[i])
    const filterChange = now.slice(3).some((value, i) => value !== before[i + 3])
    if (filterChange) {
      onFilterChange(ownChange)
      seen = inputs()
    } else if (currentImage.value) {
      rememberedPath = currentImage.value.path
    }
  })

  function clearFilters() {
    searchQuery.value = ''
    filterExtensions.value = new Set()
    filterSizeMin.value = null
    filterSizeMax.value = null
  }

  function toggleSearchPanel() {
    showSearchPanel.value = !showSearchPanel.value
  }

  function hideSearchPanel() {
    showSearchPanel.value = false
  }

  return {
    searchQuery,
    filterExtensions,
    filterSizeMin,
    filterSizeMax,
    showSearchPanel,
    filteredImages,
    currentImage,
    availableExtensions,
    isFilterActive,
    clearFilters,
    toggleSearchPanel,
    hideSearchPanel,
  }
}

export type Search = ReturnType<typeof useSearch>

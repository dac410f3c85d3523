// The search feature: the three filters over the image list, the filtered list everything else
// works on, and which image stays current when a filter changes.
import { computed, ref, watch } from 'vue'
import { collectExtensions } from '../lib/filters'
import type { ImageList } from './useImageList'

export interface SearchOptions {
  /** The image list whose filters this feature sets (its images, sizes, position and filters). */
  list: Pick<
    ImageList,
    | 'images' | 'fileSizes' | 'currentIndex' | 'searchQuery' | 'filterExtensions' | 'filterSizeMin'
    | 'filterSizeMax' | 'filteredImages' | 'currentImage' | 'isSearchActive' | 'clearSearch'
  >
  /** Starts showing an image; not waited. */
  loadImage(path: string): unknown
  /** Shows no image. */
  clearCurrentImage(): void
  /** Whether the viewer shows this image or is loading it. */
  isShownOrLoading(path: string): boolean
}

export function useSearch(options: SearchOptions) {
  const { list } = options
  const { images, fileSizes, currentIndex, searchQuery, filterExtensions, filterSizeMin, filterSizeMax } = list
  const { filteredImages, currentImage } = list
  const showSearchPanel = ref(false)
  const availableExtensions = computed(() => collectExtensions(images.value))
  const isFilterActive = list.isSearchActive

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

  const clearFilters = list.clearSearch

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

// The list of images the page shows: the folder's (or view's) images, their known file sizes, the
// search's three filters over them, and the index of the shown image in the filtered list.
import { computed, ref, shallowRef } from 'vue'
import { filterImages, isFilterActive } from '../lib/filters'
import type { ImageItem } from '../lib/folderPaths'

export function useImageList() {
  const images = ref<ImageItem[]>([])
  const currentIndex = ref(0)
  /** Known file sizes by full path (the size filter lets an image of unknown size through). */
  const fileSizes = ref<Record<string, number>>({})

  const searchQuery = ref('')
  const filterExtensions = shallowRef<ReadonlySet<string>>(new Set())
  const filterSizeMin = ref<number | null>(null)
  const filterSizeMax = ref<number | null>(null)
  const isSearchActive = computed(() =>
    isFilterActive(searchQuery.value, filterExtensions.value, filterSizeMin.value, filterSizeMax.value),
  )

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
  const hasImages = computed(() => images.value.length > 0)
  const hasFilteredImages = computed(() => filteredImages.value.length > 0)
  const canGoPrev = computed(() => currentIndex.value > 0)
  const canGoNext = computed(() => currentIndex.value < filteredImages.value.length - 1)

  /** Clears the search: name text, extensions and size bounds. */
  function clearSearch(): void {
    searchQuery.value = ''
    filterExtensions.value = new Set()
    filterSizeMin.value = null
    filterSizeMax.value = null
  }

  return {
    images,
    currentIndex,
    fileSizes,
    searchQuery,
    filterExtensions,
    filterSizeMin,
    filterSizeMax,
    isSearchActive,
    filteredImages,
    currentImage,
    hasImages,
    hasFilteredImages,
    canGoPrev,
    canGoNext,
    clearSearch,
  }
}

export type ImageList = ReturnType<typeof useImageList>

// The list of images the page shows: the folder's images, the filter the search applies to them,
// and the index of the shown image in the filtered list.
import { computed, ref, shallowRef } from 'vue'
import type { ImageItem } from '../lib/folderPaths'

export function useImageList() {
  const images = ref<ImageItem[]>([])
  const currentIndex = ref(0)

  const searchQuery = ref('')
  const filterExtensions = ref<Set<string>>(new Set())
  const filterSizeMin = ref<number | null>(null)
  const filterSizeMax = ref<number | null>(null)
  /** The search's test of one image; null lets every image through. */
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
    searchQuery,
    filterExtensions,
    filterSizeMin,
    filterSizeMax,
    imageFilter,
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

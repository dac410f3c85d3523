import { describe, expect, it } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useImageList } from '../src/composables/useImageList'
import { useSearch } from '../src/composables/useSearch'
import type { ImageItem } from '../src/lib/folderPaths'

const item = (name: string): ImageItem => ({ name, path: `/p/${name}` })
const list = (...names: string[]) => names.map(item)

function setup(names: string[], index = 0) {
  const shown = ref<string | null>(null)
  const loads: string[] = []
  const scope = effectScope()
  const { imageList, search } = scope.run(() => {
    const imageList = useImageList()
    imageList.images.value = list(...names)
    imageList.currentIndex.value = index
    const search = useSearch({
      list: imageList,
      loadImage: (path) => {
        loads.push(path)
        shown.value = path
      },
      clearCurrentImage: () => {
        shown.value = null
      },
      isShownOrLoading: (path) => shown.value === path,
    })
    return { imageList, search }
  })!
  const { images, fileSizes, currentIndex } = imageList
  shown.value = search.currentImage.value?.path ?? null
  const current = () => search.currentImage.value?.name ?? null
  return { images, fileSizes, currentIndex, shown, loads, search, current, scope }
}

describe('the current image when a filter changes', () => {
  it('keeps the current image current and shown when it stays listed at another position', async () => {
    const s = setup(['a.jpg', 'b.png', 'c.jpg'], 2)
    s.search.searchQuery.value = 'c'
    await nextTick()
    expect([s.currentIndex.value, s.current(), s.loads]).toEqual([0, 'c.jpg', []])
  })

  it.each([
    [['a.jpg', 'b.png', 'c.png'], 0, 'b.png'],
    [['a.jpg', 'b.jpg', 'c.png', 'd.png'], 1, 'c.png'],
  ])('shows the first image of the new list when the current one drops out (%j at %i)', async (names, index, first) => {
    const s = setup(names, index)
    s.search.filterExtensions.value = new Set(['png'])
    await nextTick()
    expect([s.currentIndex.value, s.current(), s.loads]).toEqual([0, first, [`/p/${first}`]])
  })

  it('shows nothing when no image is left, then brings back the earlier image when it is listed again', async () => {
    const s = setup(['a.jpg', 'b.jpg', 'c.jpg'], 1)
    s.search.searchQuery.value = 'zzz'
    await nextTick()
    expect([s.currentIndex.value, s.shown.value, s.search.filteredImages.value.length]).toEqual([0, null, 0])
    s.search.searchQuery.value = ''
    await nextTick()
    expect([s.currentIndex.value, s.current(), s.loads]).toEqual([1, 'b.jpg', ['/p/b.jpg']])
  })

  it('clearing the filters keeps the current image at its place in the whole list', async () => {
    const s = setup(['a.jpg', 'b.png', 'c.jpg', 'd.png'], 0)
    s.search.filterExtensions.value = new Set(['png'])
    await nextTick()
    s.currentIndex.value = 1
    await nextTick()
    expect(s.current()).toBe('d.png')
    s.search.clearFilters()
    await nextTick()
    expect([s.currentIndex.value, s.current()]).toEqual([3, 'd.png'])
  })

  it('treats a new extension set with the same members as a change', async () => {
    const s = setup(['a.jpg', 'b.jpg'], 1)
    s.shown.value = null
    s.search.filterExtensions.value = new Set()
    await nextTick()
    expect(s.loads).toEqual(['/p/b.jpg'])
  })

  it('handles several filter changes in one step once', async () => {
    const s = setup(['a.jpg', 'b.png', 'c.png'], 0)
    s.search.filterExtensions.value = new Set(['png'])
    s.search.searchQuery.value = 'c'
    await nextTick()
    expect([s.current(), s.loads]).toEqual(['c.png', ['/p/c.png']])
  })

  it('a folder opening that clears the filters keeps its own first image and loads it once', async () => {
    const s = setup(['a.jpg', 'b.png'], 1)
    s.search.searchQuery.value = 'b'
    await nextTick()
    expect(s.current()).toBe('b.png')
    s.loads.length = 0
    // The opening: filters cleared, list replaced, position 0, first image already loading.
    s.search.clearFilters()
    s.images.value = list('x.jpg', 'y.jpg', 'b.png')
    s.currentIndex.value = 0
    s.shown.value = '/p/x.jpg'
    await nextTick()
    expect([s.currentIndex.value, s.current(), s.loads]).toEqual([0, 'x.jpg', []])
  })

  it('the same holds when the opening replaces the list before it clears the filters', async () => {
    const s = setup(['a.jpg', 'b.png'], 0)
    s.search.filterExtensions.value = new Set(['png'])
    await nextTick()
    s.loads.length = 0
    s.images.value = list('x.jpg', 'y.png')
    s.currentIndex.value = 0
    s.search.clearFilters()
    s.shown.value = '/p/x.jpg'
    await nextTick()
    expect([s.currentIndex.value, s.current(), s.loads]).toEqual([0, 'x.jpg', []])
  })

  it('an empty folder opening shows nothing', async () => {
    const s = setup(['a.jpg'], 0)
    s.search.searchQuery.value = 'a'
    await nextTick()
    s.search.clearFilters()
    s.images.value = []
    await nextTick()
    expect([s.currentIndex.value, s.shown.value]).toEqual([0, null])
  })

  it('does not move the position when only the sizes or the list change', async () => {
    const s = setup(['a.jpg', 'b.jpg', 'c.jpg'], 2)
    s.search.filterSizeMax.value = 100
    await nextTick()
    s.loads.length = 0
    s.fileSizes.value = { '/p/a.jpg': 500 }
    await nextTick()
    expect([s.currentIndex.value, s.loads]).toEqual([2, []])
  })

  it('remembers an image that became current through the sizes arriving', async () => {
    const s = setup(['a.jpg', 'b.jpg', 'c.jpg'], 0)
    s.search.filterSizeMax.value = 100
    await nextTick()
    s.fileSizes.value = { '/p/a.jpg': 500 }
    await nextTick()
    expect(s.current()).toBe('b.jpg')
    s.search.searchQuery.value = '.jpg'
    await nextTick()
    expect([s.currentIndex.value, s.current()]).toEqual([0, 'b.jpg'])
  })
})

describe('the search state', () => {
  it('offers the extensions of the whole list and counts what is set', async () => {
    const s = setup(['a.JPG', 'b.png', 'c.jpg'])
    s.search.searchQuery.value = 'a'
    expect(s.search.availableExtensions.value).toEqual(['jpg', 'png'])
    expect(s.search.isFilterActive.value).toBe(true)
    s.search.clearFilters()
    expect(s.search.isFilterActive.value).toBe(false)
    expect(s.search.filterExtensions.value.size).toBe(0)
  })

  it('shows and hides the panel', () => {
    const s = setup([])
    s.search.toggleSearchPanel()
    expect(s.search.showSearchPanel.value).toBe(true)
    s.search.toggleSearchPanel()
    s.search.toggleSearchPanel()
    s.search.hideSearchPanel()
    expect(s.search.showSearchPanel.value).toBe(false)
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { effectScope, nextTick, ref } from 'vue'
import type { ImageItem } from '../src/lib/folderPaths'
import FavoritesPanel from '../src/components/FavoritesPanel.vue'
import ImageContextMenu from '../src/components/ImageContextMenu.vue'
import { createAlbums } from '../src/composables/useAlbums'
import { useFavorites } from '../src/composables/useFavorites'
import { useImageMenu } from '../src/composables/useImageMenu'
import { useLocale } from '../src/composables/useLocale'
import { createRatings } from '../src/composables/useRatings'

// Each test gets fresh stores, read from its emptied storage.
function fresh() {
  useLocale().setLocale('en')
  return { ratings: createRatings(), albums: createAlbums() }
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  document.body.innerHTML = ''
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('FavoritesPanel', () => {
  async function panel(show = true) {
    const f = fresh()
    const wrapper = mount(FavoritesPanel, { props: { show, width: 300, ...f }, attachTo: document.body })
    return { ...f, wrapper }
  }

  it('lists the levels 5 to 1 with counts of at least that rating', async () => {
    const { ratings, wrapper } = await panel()
    ratings.setRating('/a', 3)
    ratings.setRating('/b', 4)
    ratings.setRating('/c', 5)
    ratings.setRating('/d', 1)
    await nextTick()
    expect(wrapper.findAll('.rating-row').map((r) => r.text().replace(/\s+/g, ''))).toEqual([
      '★★★★★(1)', '★★★★☆(2)', '★★★☆☆(3)', '★★☆☆☆(3)', '★☆☆☆☆(4)',
    ])
    await wrapper.findAll('.rating-row')[2].trigger('click')
    expect(wrapper.emitted('selectRating')).toEqual([[3]])
  })

  it('keeps its place at width 0 while hidden', async () => {
    const { wrapper } = await panel(false)
    expect(wrapper.find('.favorites-panel').attributes('style')).toContain('width: 0px')
    await wrapper.setProps({ show: true })
    expect(wrapper.find('.favorites-panel').attributes('style')).toContain('width: 300px')
  })

  it('creates an album from the field; a blank name leaves the field open', async () => {
    const { albums, wrapper } = await panel()
    expect(wrapper.find('.no-albums').text()).toBe('No albums')
    await wrapper.find('[data-control="createAlbum"]').trigger('click')
    const field = wrapper.find('.new-album input')
    expect(document.activeElement).toBe(field.element)
    await field.setValue('   ')
    await field.trigger('keydown', { key: 'Enter' })
    expect([albums.albums.value.length, wrapper.find('.new-album').exists()]).toEqual([0, true])
    await field.setValue('  Summer  ')
    await wrapper.find('[data-control="confirmAlbum"]').trigger('click')
    expect(albums.albums.value.map((a) => a.name)).toEqual(['Summer'])
    expect(wrapper.find('.new-album').exists()).toBe(false)
    const row = wrapper.find('.album-row')
    expect(row.find('.album-name').text()).toBe('Summer')
    expect(row.find('.album-count').text()).toBe('0 photo(s)')
    await row.trigger('click')
    expect(wrapper.emitted('selectAlbum')).toEqual([[albums.albums.value[0].id]])
  })

  it('Escape hides the field and keeps its text for the next showing', async () => {
    const { wrapper } = await panel()
    await wrapper.find('[data-control="createAlbum"]').trigger('click')
    await wrapper.find('.new-album input').setValue('Draft')
    await wrapper.find('.new-album input').trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('.new-album').exists()).toBe(false)
    await wrapper.find('[data-control="createAlbum"]').trigger('click')
    expect((wrapper.find('.new-album input').element as HTMLInputElement).value).toBe('Draft')
  })

  it.each([
    ['Enter renames to the trimmed text', ' New ', 'Enter', 'New'],
    ['an empty text keeps the old name', '  ', 'Enter', 'Old'],
    ['Escape keeps the old name', 'New', 'Escape', 'Old'],
    ['losing the focus renames', 'Blurred', 'blur', 'Blurred'],
  ])('%s', async (_case, text, how, expected) => {
    const { albums, wrapper } = await panel()
    const album = albums.createAlbum('Old')
    await nextTick()
    await wrapper.find('[data-control="rename"]').trigger('click')
    await nextTick()
    const field = wrapper.find('.rename-field')
    expect(document.activeElement).toBe(field.element)
    await field.setValue(text)
    if (how === 'blur') await field.trigger('blur')
    else await field.trigger('keydown', { key: how })
    expect(albums.getAlbum(album.id)?.name).toBe(expected)
    expect(wrapper.find('.rename-field').exists()).toBe(false)
    expect(wrapper.emitted('selectAlbum')).toBeUndefined()
  })

  it.each([[true, 0], [false, 1]])('delete asks first (confirmed: %s)', async (answer, left) => {
    const { albums, wrapper } = await panel()
    albums.createAlbum('Trip')
    await nextTick()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(answer)
    await wrapper.find('[data-control="delete"]').trigger('click')
    expect(confirm).toHaveBeenCalledWith('Delete album "Trip"?')
    expect(albums.albums.value).toHaveLength(left)
  })

  it('emits close and the resize start', async () => {
    const { wrapper } = await panel()
    await wrapper.find('[data-control="close"]').trigger('click')
    await wrapper.find('.resize-handle').trigger('mousedown')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(wrapper.emitted('startResize')).toHaveLength(1)
  })
})

describe('the image context menu', () => {
  async function menuFor(path: string) {
    vi.useFakeTimers()
    const f = fresh()
    const scope = effectScope()
    const state = scope.run(() => useImageMenu())!
    const wrapper = mount(ImageContextMenu, {
      props: { menu: null, ...f, onClose: () => state.closeMenu() },
      attachTo: document.body,
    })
    const open = async () => {
      state.openMenu(path, new MouseEvent('contextmenu', { clientX: 40, clientY: 50, cancelable: true }))
      await wrapper.setProps({ menu: state.menu.value })
      vi.advanceTimersByTime(0)
    }
    const sync = async () => {
      await wrapper.setProps({ menu: state.menu.value })
    }
    await open()
    return { ...f, state, wrapper, open, sync, scope }
  }
  const el = (selector: string) => document.querySelector(selector) as HTMLElement | null

  it('opens at the pointer with copy path, rating and albums', async () => {
    const { wrapper } = await menuFor('/p/a.jpg')
    const menu = el('.image-menu')!
    expect(menu.style.left).toBe('40px')
    expect(menu.style.top).toBe('50px')
    expect(menu.textContent).toContain('Copy path')
    expect(menu.textContent).toContain('Rate')
    expect(menu.textContent).toContain('Add to album')
    expect(el('[data-control="clearRating"]')).toBeNull()
    wrapper.unmount()
  })

  it.each([
    [3, 3, 0],
    [3, 4, 4],
    [0, 2, 2],
  ])('rated %i, a click on star %i sets %i and closes', async (before, star, after) => {
    const { ratings, state, sync } = await menuFor('/p/a.jpg')
    ratings.setRating('/p/a.jpg', before)
    await sync()
    const filled = [...document.querySelectorAll('.menu-star')].map((s) => s.classList.contains('filled'))
    expect(filled).toEqual([1, 2, 3, 4, 5].map((n) => n <= before))
    el(`[data-star="${star}"]`)!.click()
    expect(ratings.getRating('/p/a.jpg')).toBe(after)
    expect(state.menu.value).toBeNull()
  })

  it('clears a rating', async () => {
    const { ratings, state, sync } = await menuFor('/p/a.jpg')
    ratings.setRating('/p/a.jpg', 2)
    await sync()
    el('[data-control="clearRating"]')!.click()
    expect([ratings.getRating('/p/a.jpg'), state.menu.value]).toEqual([0, null])
  })

  it('adds to and removes from albums, marking the ones that hold the image', async () => {
    const { albums, sync, open } = await menuFor('/p/a.jpg')
    const a = albums.createAlbum('A')
    const b = albums.createAlbum('B')
    albums.addImageToAlbum(b.id, '/p/a.jpg')
    await sync()
    const entries = [...document.querySelectorAll('.album-entry')]
    expect(entries.map((e) => [e.textContent?.trim(), e.classList.contains('holds')])).toEqual([['A', false], ['B', true]])
    ;(entries[0] as HTMLElement).click()
    expect(albums.getAlbum(a.id)?.images).toEqual(['/p/a.jpg'])
    await open()
    el(`[data-album="${b.id}"]`)!.click()
    expect(albums.getAlbum(b.id)?.images).toEqual([])
  })

  it.each([
    ['a name makes an album holding the image', ' Trip ', ['Trip']],
    ['a blank name makes none', '  ', []],
  ])('new album: %s, and the menu closes', async (_case, text, names) => {
    const { albums, state, sync } = await menuFor('/p/a.jpg')
    el('[data-control="newAlbum"]')!.click()
    await sync()
    expect(state.menu.value).not.toBeNull()
    const field = el('.menu-new-album input') as HTMLInputElement
    expect(document.activeElement).toBe(field)
    expect(field.value).toBe('')
    field.click()
    expect(state.menu.value).not.toBeNull()
    field.value = text
    field.dispatchEvent(new Event('input'))
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }))
    expect(albums.albums.value.map((a) => a.name)).toEqual(names)
    if (names.length) expect(albums.albums.value[0].images).toEqual(['/p/a.jpg'])
    expect(state.menu.value).toBeNull()
  })

  it('Escape hides the name field and leaves the menu open; the next opening starts without it', async () => {
    const { state, sync, open } = await menuFor('/p/a.jpg')
    el('[data-control="newAlbum"]')!.click()
    await sync()
    el('.menu-new-album input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    expect([el('.menu-new-album'), state.menu.value !== null]).toEqual([null, true])
    el('[data-control="newAlbum"]')!.click()
    await sync()
    await open()
    await nextTick()
    expect(el('.menu-new-album')).toBeNull()
  })

  it('copies the path to the clipboard and closes', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const { state } = await menuFor('/p/with space.jpg')
    el('[data-control="copyPath"]')!.click()
    expect(writeText).toHaveBeenCalledWith('/p/with space.jpg')
    expect(state.menu.value).toBeNull()
  })

  it('closes at the first click elsewhere, not at the opening event', async () => {
    vi.useFakeTimers()
    const scope = effectScope()
    const m = scope.run(() => useImageMenu())!
    const event = new MouseEvent('contextmenu', { cancelable: true })
    m.openMenu('/p/a.jpg', event)
    expect(event.defaultPrevented).toBe(true)
    document.dispatchEvent(new MouseEvent('click'))
    expect(m.menu.value).not.toBeNull()
    vi.advanceTimersByTime(0)
    document.dispatchEvent(new MouseEvent('click'))
    expect(m.menu.value).toBeNull()
    scope.stop()
  })
})

describe('the favourites views and sidebar', () => {
  async function setup(showFileTree = false) {
    const f = fresh()
    const images = ref<readonly ImageItem[]>([{ name: 'x.jpg', path: '/f/x.jpg' }])
    const query = ref('')
    const currentIndex = ref(3)
    const log: string[] = []
    const tree = ref(showFileTree)
    const scope = effectScope()
    const fav = scope.run(() =>
      useFavorites({
        showFileTree: tree,
        images,
        filteredImages: {
          get value() {
            return images.value.filter((i) => i.name.includes(query.value))
          },
        } as never,
        currentIndex,
        loadImage: (p) => log.push(`load ${p}`),
        clearCurrentImage: () => log.push('clear'),
        clearSelection: () => log.push('clearSelection'),
        loadThumbnails: async () => void log.push('thumbnails'),
        ratings: f.ratings,
        albums: f.albums,
      }),
    )!
    return { ...f, fav, images, query, currentIndex, log, tree, scope }
  }

  it('a rating view lists the rated paths in map order and shows the first', async () => {
    const s = await setup()
    s.ratings.setRating('/a/one.jpg', 2)
    s.ratings.setRating('/b/two.jpg', 5)
    s.ratings.setRating('/c/', 4)
    s.fav.openRatingView(3)
    expect(s.images.value).toEqual([{ name: 'two.jpg', path: '/b/two.jpg' }, { name: '/c/', path: '/c/' }])
    expect([s.currentIndex.value, s.log, s.fav.favoritesView.value]).toEqual([0, ['load /b/two.jpg'], { kind: 'rating', minStars: 3 }])
  })

  it('a view of photos from several folders starts a thumbnail pass over them once its first is shown', async () => {
    const s = await setup()
    s.ratings.setRating('/a/one.jpg', 4)
    s.ratings.setRating('/b/two.jpg', 5)
    s.fav.openRatingView(4)
    await Promise.resolve()
    await Promise.resolve()
    expect(s.log).toEqual(['load /a/one.jpg', 'thumbnails'])
    s.fav.openRatingView(1)
    await Promise.resolve()
    await Promise.resolve()
    expect(s.log.slice(2)).toEqual(['load /a/one.jpg', 'thumbnails'])
  })

  it('an empty view, or one the filter empties, shows nothing', async () => {
    const s = await setup()
    s.fav.openRatingView(1)
    expect([s.images.value, s.currentIndex.value, s.log]).toEqual([[], 0, ['clear']])
    s.ratings.setRating('/a/one.jpg', 1)
    s.query.value = 'zzz'
    s.fav.openRatingView(1)
    expect([s.images.value.length, s.log]).toEqual([1, ['clear', 'clear']])
  })

  it('an album view lists the album in its order; an unknown id does nothing', async () => {
    const s = await setup()
    const album = s.albums.createAlbum('Trip')
    s.albums.addImageToAlbum(album.id, '/y/2.jpg')
    s.albums.addImageToAlbum(album.id, '/x/1.jpg')
    s.fav.openAlbumView('missing')
    expect([s.images.value.length, s.log, s.fav.favoritesView.value]).toEqual([1, [], null])
    s.fav.openAlbumView(album.id)
    expect(s.images.value.map((i) => i.path)).toEqual(['/y/2.jpg', '/x/1.jpg'])
    expect(s.log).toEqual(['load /y/2.jpg'])
  })

  it('showing it hides the folder sidebar; hiding it by its own toggle ends the view and clears the selection', async () => {
    const s = await setup(true)
    s.fav.toggleFavoritesPanel()
    expect([s.fav.showFavoritesPanel.value, s.tree.value]).toEqual([true, false])
    expect([localStorage.getItem('yarvo-showFavoritesPanel'), localStorage.getItem('yarvo-showFileTree')]).toEqual(['true', 'false'])
    s.fav.openRatingView(1)
    s.log.length = 0
    s.fav.toggleFavoritesPanel()
    expect([s.fav.favoritesView.value, s.log, localStorage.getItem('yarvo-showFavoritesPanel')]).toEqual([null, ['clearSelection'], 'false'])
  })

  it('giving way to the folder sidebar keeps the view and the selection', async () => {
    const s = await setup()
    s.fav.toggleFavoritesPanel()
    s.fav.openRatingView(1)
    s.log.length = 0
    s.fav.hideForFileTree()
    expect([s.fav.showFavoritesPanel.value, s.fav.favoritesView.value, s.log]).toEqual([false, { kind: 'rating', minStars: 1 }, []])
    expect(localStorage.getItem('yarvo-showFavoritesPanel')).toBe('false')
  })

  it.each([
    [-500, 180],
    [30, 290],
    [900, 500],
  ])('a resize by %i px gives %i, stored once at the release', async (travel, width) => {
    const s = await setup()
    const stored = vi.spyOn(localStorage, 'setItem')
    s.fav.startResize(new MouseEvent('mousedown', { clientX: 100 }))
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 100 + travel / 2 }))
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 100 + travel }))
    expect(s.fav.favoritesPanelWidth.value).toBe(width)
    expect(stored).not.toHaveBeenCalled()
    document.dispatchEvent(new MouseEvent('mouseup'))
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 0 }))
    expect(stored.mock.calls).toEqual([['yarvo-favoritesPanelWidth', String(width)]])
    expect(s.fav.favoritesPanelWidth.value).toBe(width)
  })

  it('reads its stored state', async () => {
    localStorage.setItem('yarvo-showFavoritesPanel', 'true')
    localStorage.setItem('yarvo-favoritesPanelWidth', '333')
    const s = await setup()
    expect([s.fav.showFavoritesPanel.value, s.fav.favoritesPanelWidth.value]).toEqual([true, 333])
  })
})

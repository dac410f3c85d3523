import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import ThumbnailsBar from '../src/components/ThumbnailsBar.vue'
import ImageViewer from '../src/components/ImageViewer.vue'
import { stripRange } from '../src/lib/thumbnailStrip'

const images = [
  { name: 'a.jpg', path: '/p/a.jpg' },
  { name: 'b.jpg', path: '/p/b.jpg' },
  { name: 'c.jpg', path: '/p/c.jpg' },
]

/** The strip mounted, once its tiles, which follow the strip by one frame, are drawn. */
async function bar(props: Record<string, unknown> = {}) {
  const w = mount(ThumbnailsBar, {
    props: { show: true, images, currentIndex: 1, thumbnails: { '/p/a.jpg': 'blob:a' }, height: 100, ...props },
    attachTo: document.body,
  })
  await nextFrame()
  return w
}

/** Waits until the next frame has been drawn and the tasks queued for after it have run. */
const nextFrame = async () => {
  await new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
  await nextTick()
}

afterEach(() => {
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('ThumbnailsBar', () => {
  it.each([
    ['hidden', { show: false }],
    ['one image', { images: images.slice(0, 1) }],
    ['the mosaic', { mosaicMode: true }],
  ])('is not drawn for %s', async (_name, props) => {
    expect((await bar(props)).find('.thumbnails-bar').exists()).toBe(false)
  })

  it('takes its place first and draws its tiles from the next frame, each time it appears', async () => {
    const w = mount(ThumbnailsBar, { props: { show: true, images, currentIndex: 0, thumbnails: {}, height: 100 } })
    expect(w.find('.thumbnails-track').exists()).toBe(true)
    expect(w.findAll('.thumb')).toHaveLength(0)
    await nextFrame()
    expect(w.findAll('.thumb')).toHaveLength(3)
    await w.setProps({ show: false })
    await w.setProps({ show: true })
    expect(w.findAll('.thumb')).toHaveLength(0)
    await nextFrame()
    expect(w.findAll('.thumb')).toHaveLength(3)
    w.unmount()
  })

  it('draws square tiles, thumbnails or placeholders, the current and selected ones outlined', async () => {
    const w = await bar({ height: 60, selectedPaths: new Set(['/p/c.jpg']), ratings: new Map([['/p/b.jpg', 4]]) })
    const tiles = w.findAll('.thumb')
    expect(tiles).toHaveLength(3)
    expect(tiles[0].attributes('style')).toContain('width: 40px; height: 40px')
    expect(tiles[0].find('img').attributes()).toMatchObject({ src: 'blob:a', loading: 'lazy', decoding: 'async' })
    expect(tiles[1].find('.thumb-placeholder').exists()).toBe(true)
    expect(tiles.map((t) => t.classes('active'))).toEqual([false, true, true])
    expect(tiles[1].find('.rating-badge').text()).toBe('★4')
    expect(w.find('.thumbnails-bar').attributes('style')).toContain('height: 60px')
  })

  it('lets go of a tile picture replaced by a new thumbnail or taken away with its folder', async () => {
    const w = await bar()
    const old = w.find('.thumb-img').element as HTMLImageElement
    await w.setProps({ thumbnails: { '/p/a.jpg': 'blob:a2' } })
    const replaced = w.find('.thumb-img').element as HTMLImageElement
    expect(replaced.getAttribute('src')).toBe('blob:a2')
    expect(old.hasAttribute('src')).toBe(false)
    await w.setProps({ images: [] })
    expect(replaced.hasAttribute('src')).toBe(false)
  })

  it('sends goToIndex on a click and toggleSelect with a modifier', async () => {
    const w = await bar()
    await w.findAll('.thumb')[2].trigger('click')
    await w.findAll('.thumb')[0].trigger('click', { ctrlKey: true })
    expect(w.emitted('goToIndex')).toEqual([[2]])
    expect(w.emitted('toggleSelect')![0][0]).toBe('/p/a.jpg')
  })

  it('starts a drag only from a selected tile with the main button', async () => {
    const w = await bar({ selectedPaths: new Set(['/p/b.jpg']) })
    await w.findAll('.thumb')[0].trigger('mousedown', { button: 0 })
    await w.findAll('.thumb')[1].trigger('mousedown', { button: 2 })
    await w.findAll('.thumb')[1].trigger('mousedown', { button: 0 })
    expect(w.emitted('dragStart')).toHaveLength(1)
    expect(w.emitted('dragStart')![0][1]).toBe('/p/b.jpg')
  })

  it('sends startResize from its top band and keeps wheel events to itself', async () => {
    const outer = vi.fn()
    document.body.addEventListener('wheel', outer)
    const w = await bar()
    await w.find('.resize-handle').trigger('mousedown')
    expect(w.emitted('startResize')).toHaveLength(1)
    await w.find('.thumbnails-row').trigger('wheel', { deltaY: 30, deltaX: 5 })
    expect(outer).not.toHaveBeenCalled()
    document.body.removeEventListener('wheel', outer)
  })

  it('opens a copy-path menu on a right click and closes it on the next click', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const w = await bar()
    vi.useFakeTimers()
    await w.find('.thumb-img').trigger('contextmenu', { clientX: 20, clientY: 30 })
    expect(document.body.querySelector('.thumb-menu')).not.toBeNull()
    vi.advanceTimersByTime(0)
    ;(document.body.querySelector('.thumb-menu-item') as HTMLElement).click()
    await nextTick()
    expect(writeText).toHaveBeenCalledWith('/p/a.jpg')
    expect(document.body.querySelector('.thumb-menu')).toBeNull()
  })
})

describe('ThumbnailsBar with a long list', () => {
  const many = Array.from({ length: 5000 }, (_, i) => ({ name: `i${i}.jpg`, path: `/p/i${i}.jpg` }))
  const drawn = (w: Awaited<ReturnType<typeof bar>>) => w.findAll('.thumb').map((t) => Number(t.attributes('data-index')))
  /** The row as the browser would lay it out: `width` px wide, scrolled to `left`. */
  async function scrollRow(w: Awaited<ReturnType<typeof bar>>, width: number, left: number) {
    const row = w.find('.thumbnails-row').element as HTMLElement
    Object.defineProperty(row, 'clientWidth', { value: width, configurable: true })
    row.scrollLeft = left
    await w.find('.thumbnails-row').trigger('scroll')
  }

  it('draws the tiles in view a frame after the strip appears, and those beyond its edges a frame later', async () => {
    const w = mount(ThumbnailsBar, { props: { show: true, images: many, currentIndex: 0, thumbnails: {}, height: 100 } })
    const upTo = (end: number) => Array.from({ length: end }, (_, i) => i)
    const seen = [drawn(w)]
    await nextFrame()
    seen.push(drawn(w))
    await nextFrame()
    seen.push(drawn(w))
    const width = window.innerWidth
    expect(seen).toEqual([
      [],
      upTo(stripRange(many.length, 80, 0, width, 0).end),
      upTo(stripRange(many.length, 80, 0, width).end),
    ])
    expect(seen[2].length).toBeGreaterThan(seen[1].length)
    w.unmount()
  })

  it('draws only the tiles near the view, placed at their own position in a track as long as the list', async () => {
    const w = await bar({ images: many, height: 100, currentIndex: 0 })
    await nextFrame()
    await scrollRow(w, 880, 0)
    const shown = drawn(w)
    expect(shown[0]).toBe(0)
    expect(shown.length).toBeLessThan(40)
    expect(shown).toEqual(shown.map((_, i) => i))
    expect(w.find('.thumbnails-track').attributes('style')).toContain(`width: ${5000 * 88 - 8}px`)
    await scrollRow(w, 880, 2500 * 88)
    const later = drawn(w)
    expect(later).toContain(2500)
    expect(later).toContain(2509)
    expect(later).not.toContain(0)
    expect(w.find('[data-index="2500"]').attributes('style')).toContain(`left: ${2500 * 88}px`)
  })

  it('outlines, badges and reports a far tile once it is drawn, by its place in the whole list', async () => {
    const far = many[4000].path
    const w = await bar({ images: many, currentIndex: 4001, selectedPaths: new Set([far]), ratings: new Map([[far, 3]]) })
    await scrollRow(w, 880, 0)
    expect(w.find('[data-index="4000"]').exists()).toBe(false)
    await scrollRow(w, 880, 3995 * 88)
    const tile = w.find('[data-index="4000"]')
    expect(tile.classes('active')).toBe(true)
    expect(w.find('[data-index="4001"]').classes('active')).toBe(true)
    expect(w.find('[data-index="4002"]').classes('active')).toBe(false)
    expect(tile.find('.rating-badge').text()).toBe('★3')
    await tile.trigger('click')
    await w.find('[data-index="4002"]').trigger('click', { shiftKey: true })
    await tile.trigger('mousedown', { button: 0 })
    expect(w.emitted('goToIndex')).toEqual([[4000]])
    expect(w.emitted('toggleSelect')![0][0]).toBe(many[4002].path)
    expect(w.emitted('dragStart')![0][1]).toBe(far)
  })

  it('scrolls to a tile that is not drawn and then draws it', async () => {
    const w = await bar({ images: many, currentIndex: 3000 })
    const row = w.find('.thumbnails-row').element as HTMLElement
    Object.defineProperty(row, 'scrollWidth', { value: 5000 * 88 + 12, configurable: true })
    await scrollRow(w, 880, 0)
    const scrollTo = vi.fn((options: ScrollToOptions) => {
      row.scrollLeft = options.left ?? 0
      row.dispatchEvent(new Event('scroll'))
    })
    row.scrollTo = scrollTo as unknown as typeof row.scrollTo
    ;(w.vm as unknown as { scrollToIndex(i: number): void }).scrollToIndex(3000)
    await nextTick()
    expect(scrollTo).toHaveBeenCalledWith({ left: 3000 * 88 - 440 + 44, behavior: 'smooth' })
    expect(drawn(w)).toContain(3000)
  })
})

describe('ImageViewer', () => {
  const base = { imageSize: { width: 200, height: 100 }, zoom: 1.5, offset: { x: 10, y: -5 }, isDragging: false }

  it('sizes and moves the picture box by the zoom and the offset', () => {
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:x' } })
    const style = w.find('.image-inner').attributes('style')
    expect(style).toContain('width: 300px')
    expect(style).toContain('height: 150px')
    expect(style).toContain('translate(10px, -5px)')
    expect(w.find('.main-image').attributes('draggable')).toBe('false')
  })

  it('puts a new picture at its own size at once, then eases zoom and pan again', async () => {
    vi.useFakeTimers()
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:x' } })
    const transition = () => w.find('.image-inner').attributes('style')
    expect(transition()).toContain('transition: width 0.1s')
    await w.setProps({ src: 'blob:y', imageSize: { width: 50, height: 40 } })
    expect(transition()).toContain('transition: none')
    expect(transition()).toContain('width: 75px')
    await vi.runAllTimersAsync()
    expect(transition()).toContain('transition: width 0.1s')
    vi.useRealTimers()
  })

  it('keeps the leaving picture drawn, as it was placed, under the new one until the new one loads', async () => {
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:a' } })
    await w.find('.main-image').trigger('load')
    await flushPromises()
    await w.setProps({ src: 'blob:b', imageSize: { width: 50, height: 40 }, zoom: 2 })
    const boxes = w.findAll('.image-inner')
    expect(boxes.map((b) => [b.classes('leaving'), b.find('img').attributes('src')])).toEqual([
      [true, 'blob:a'],
      [false, 'blob:b'],
    ])
    expect(boxes[0].attributes('style')).toContain('width: 300px')
    expect(boxes[1].attributes('style')).toContain('width: 100px')
    expect((w.vm as unknown as { image: HTMLImageElement }).image.getAttribute('src')).toBe('blob:b')
    // Another move before b loaded: a, the last picture that loaded, stays under c.
    await w.setProps({ src: 'blob:c' })
    expect(w.findAll('.image-inner img').map((i) => i.attributes('src'))).toEqual(['blob:a', 'blob:c'])
    await w.find('.image-inner:not(.leaving) img').trigger('load')
    await flushPromises()
    expect(w.findAll('.image-inner img').map((i) => i.attributes('src'))).toEqual(['blob:c'])
    expect(w.emitted('load')).toHaveLength(2)
    // No picture: nothing left behind, the message instead.
    await w.setProps({ src: null, errorKey: 'imageLoadFailed' })
    expect(w.find('.image-inner').exists()).toBe(false)
    expect(w.find('.image-message').exists()).toBe(true)
  })

  it('keeps a photo copy under its whole picture, following the zoom, and announces the photo once', async () => {
    const natural = { width: 4000, height: 2000 }
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:copy', copySrc: 'blob:copy', naturalSize: natural } })
    const copy = w.find('.main-image')
    expect([copy.attributes('data-natural-width'), copy.attributes('data-natural-height')]).toEqual(['4000', '2000'])
    await copy.trigger('load')
    await flushPromises()
    expect(w.emitted('load')).toHaveLength(1)
    // Zoomed past the copy: the whole picture comes, the copy stays under it at the new zoom.
    await w.setProps({ src: 'blob:whole', zoom: 3 })
    const boxes = w.findAll('.image-inner')
    expect(boxes.map((b) => [b.classes('leaving'), b.find('img').attributes('src')])).toEqual([
      [true, 'blob:copy'],
      [false, 'blob:whole'],
    ])
    expect(boxes[0].attributes('style')).toContain('width: 600px')
    expect(boxes[1].find('img').attributes('data-natural-width')).toBeUndefined()
    await boxes[1].find('img').trigger('load')
    await flushPromises()
    expect(w.findAll('.image-inner img').map((i) => i.attributes('src'))).toEqual(['blob:whole'])
    expect(w.emitted('load')).toHaveLength(1)
    // The next photo is announced again.
    await w.setProps({ src: 'blob:next', copySrc: 'blob:next' })
    await w.find('.image-inner:not(.leaving) img').trigger('load')
    await flushPromises()
    expect(w.emitted('load')).toHaveLength(2)
  })

  it('lets go of every picture it takes off the stage, the leaving one and the last one', async () => {
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:a' } })
    const first = w.find('.main-image').element as HTMLImageElement
    await w.find('.main-image').trigger('load')
    await flushPromises()
    await w.setProps({ src: 'blob:b' })
    const second = w.find('.image-inner:not(.leaving) img').element as HTMLImageElement
    expect(first.getAttribute('src')).toBe('blob:a')
    await w.find('.image-inner:not(.leaving) img').trigger('load')
    await flushPromises()
    expect(first.isConnected).toBe(false)
    expect(first.hasAttribute('src')).toBe(false)
    expect(second.getAttribute('src')).toBe('blob:b')
    w.unmount()
    expect(second.hasAttribute('src')).toBe(false)
  })

  it('puts a picture handed over decoded on the stage as it is, in place of the one before, and announces it', async () => {
    const decoded = (src: string) => {
      const img = document.createElement('img')
      img.setAttribute('src', src)
      return img
    }
    const natural = { width: 4000, height: 2000 }
    const a = decoded('blob:a')
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:a', picture: a, copySrc: 'blob:a', naturalSize: natural } })
    await flushPromises()
    expect(w.find('.main-image').element).toBe(a)
    expect(a.draggable).toBe(false)
    expect([a.dataset.naturalWidth, a.dataset.naturalHeight]).toEqual(['4000', '2000'])
    expect((w.vm as unknown as { image: HTMLImageElement }).image).toBe(a)
    const loads = () => (w.emitted('load') ?? []).map(([event]) => (event as Event).target)
    expect(loads()).toEqual([a])
    // The next one replaces it in the same frame: no leaving layer, nothing to load.
    const b = decoded('blob:b')
    await w.setProps({ src: 'blob:b', picture: b, copySrc: 'blob:b' })
    expect(w.findAll('.image-inner').map((box) => box.find('.main-image').element)).toEqual([b])
    await flushPromises()
    expect(loads()).toEqual([a, b])
    expect(a.isConnected).toBe(false)
    // Handed-over pictures are the loader's: the stage does not let go of them.
    expect(a.getAttribute('src')).toBe('blob:a')
    // Back to a: the same element again, announced again; an edit preview hides it.
    await w.setProps({ src: 'blob:a', picture: a, copySrc: 'blob:a', hidePicture: true })
    await flushPromises()
    expect(w.find('.main-image').element).toBe(a)
    expect(a.classList.contains('hidden')).toBe(true)
    expect(loads()).toEqual([a, b, a])
    // Its right click opens the picture's menu.
    a.dispatchEvent(new MouseEvent('contextmenu', { cancelable: true }))
    expect(w.emitted('imageContextMenu')).toHaveLength(1)
    // A picture the stage loads itself (the whole picture past the copy) keeps the copy under it.
    await w.setProps({ src: 'blob:whole', picture: null, hidePicture: false })
    await flushPromises()
    const boxes = w.findAll('.image-inner')
    expect(boxes.map((box) => [box.classes('leaving'), box.find('img').attributes('src')])).toEqual([
      [true, 'blob:a'],
      [false, 'blob:whole'],
    ])
    // ...drawn by the very element that was on the stage, so it never has to load again.
    expect(boxes[0].find('img').element).toBe(a)
    expect(a.classList.contains('hidden')).toBe(false)
    expect((w.vm as unknown as { image: HTMLImageElement }).image.getAttribute('src')).toBe('blob:whole')
    await boxes[1].find('img').trigger('load')
    await flushPromises()
    expect(w.findAll('.image-inner img').map((i) => i.attributes('src'))).toEqual(['blob:whole'])
    expect(a.isConnected).toBe(false)
    w.unmount()
    expect(a.getAttribute('src')).toBe('blob:a')
  })

  it.each([
    // copy size, drawn pixel for pixel
    [{ width: 300, height: 150 }, true],
    [{ width: 301, height: 150 }, true], // the fitted zoom's rounding
    [{ width: 600, height: 300 }, false], // a copy for a larger stage is scaled to the box
  ])('draws a copy of %o pixel for pixel: %s', (copySize, exact) => {
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:copy', copySrc: 'blob:copy', copySize } })
    const style = w.find('.main-image').attributes('style') ?? ''
    expect(style.includes(`width: ${copySize.width}px`)).toBe(exact)
  })

  it('shows the message in place of a picture that cannot be shown', () => {
    const w = mount(ImageViewer, { props: { ...base, src: null, errorKey: 'heicConversionFailed' } })
    expect(w.find('.main-image').exists()).toBe(false)
    expect(w.find('.image-message').text()).not.toBe('')
  })

  it('shows the move buttons only when asked and keeps their press from starting a drag', async () => {
    const w = mount(ImageViewer, { props: { ...base, src: 'blob:x', showPrev: false, showNext: true } })
    expect(w.find('.nav-prev').exists()).toBe(false)
    await w.find('.nav-next').trigger('mousedown')
    await w.find('.nav-next').trigger('click')
    expect(w.emitted('next')).toHaveLength(1)
    expect(w.emitted('startDrag')).toBeUndefined()
    await w.find('.image-wrapper').trigger('mousedown')
    expect(w.emitted('startDrag')).toHaveLength(1)
  })
})

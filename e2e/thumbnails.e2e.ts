// The thumbnail strip on the real program with a long folder: only the tiles near its view are in
// the page, a move to a far photo brings its tile into view, outlined and with its thumbnail, the
// selection reaches tiles that were not drawn when it was made, and a click on a tile opens its photo.
import { copyFileSync, mkdirSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { onRoot, poll, removeHome, startApp, type App } from './harness'

const COUNT = 500

describe('the thumbnail strip with a long folder', () => {
  let app: App
  let dir: string

  beforeAll(async () => {
    app = await startApp()
    dir = join(app.home, 'Pictures', 'long')
    mkdirSync(dir, { recursive: true })
    const one = join(app.home, 'one.jpg')
    execFileSync('vips', ['gaussnoise', `${one}.v`, '160', '120'], { stdio: 'ignore' })
    execFileSync('vips', ['cast', `${one}.v`, one, 'uchar'], { stdio: 'ignore' })
    for (let i = 0; i < COUNT; i++) copyFileSync(one, join(dir, `p${String(i).padStart(3, '0')}.jpg`))
    await onRoot(app, `await root.browser.loadFolder(args)`, dir)
  }, 120_000)

  afterAll(async () => {
    await app?.stop()
    removeHome(app?.home)
  })

  const strip = () =>
    onRoot<{ count: string | null; drawn: number[]; active: number[]; left: number; width: number }>(app, `
      const row = document.querySelector('.thumbnails-row')
      const tiles = [...document.querySelectorAll('.thumbnails-bar .thumb')]
      return {
        count: document.querySelector('.thumbnails-track')?.getAttribute('data-count') ?? null,
        drawn: tiles.map((t) => Number(t.getAttribute('data-index'))),
        active: tiles.filter((t) => t.classList.contains('active')).map((t) => Number(t.getAttribute('data-index'))),
        left: row.scrollLeft,
        width: row.clientWidth,
      }`)

  /** Whether tile i lies inside the row's box and shows a decoded thumbnail. */
  const tileShown = (i: number) =>
    onRoot<boolean>(app, `
      const row = document.querySelector('.thumbnails-row').getBoundingClientRect()
      const tile = document.querySelector('.thumbnails-bar .thumb[data-index="' + args + '"]')
      if (!tile) return false
      const r = tile.getBoundingClientRect()
      const img = tile.querySelector('.thumb-img')
      return r.left >= row.left && r.right <= row.right && !!img && img.complete && img.naturalWidth > 0`, i)

  it('keeps only the tiles near its view in the page', async () => {
    await poll(() => tileShown(0), (v) => v, 'the first tile with its thumbnail')
    const s = await strip()
    expect(s.count).toBe(String(COUNT))
    expect(s.drawn[0]).toBe(0)
    expect(s.drawn.length).toBeLessThan(80)
    expect(s.active).toEqual([0])
  })

  it('brings a far photo tile into view, outlined and with its thumbnail', async () => {
    await onRoot(app, `root.viewer.stage.goToIndex(300)`)
    await poll(() => tileShown(300), (v) => v, 'tile 300 in view with its thumbnail')
    const s = await strip()
    expect(s.active).toEqual([300])
    expect(s.drawn).not.toContain(0)
    expect(s.left).toBeGreaterThan(0)
  })

  it('opens the photo of a tile clicked with the pointer', async () => {
    await onRoot(app, `root.viewer.stage.goToIndex(450)`)
    await poll(() => tileShown(452), (v) => v, 'tile 452 in view with its thumbnail')
    await (await app.browser.$('.thumbnails-bar .thumb[data-index="452"]')).click()
    const shown = await poll(
      () => onRoot<{ index: number; name: string | null }>(app, `return { index: root.list.currentIndex.value, name: root.list.currentImage.value?.name ?? null }`),
      (v) => v.index === 452,
      'photo 452 current',
    )
    expect(shown.name).toBe('p452.jpg')
    await poll(() => strip(), (s) => s.active.length === 1 && s.active[0] === 452, 'tile 452 outlined')
  })

  it('outlines a selected tile that was not drawn when it was selected', async () => {
    const far = join(dir, 'p010.jpg')
    await onRoot(app, `root.selection.toggleSelect(args, { ctrlKey: true }, root.list.filteredImages.value.map((i) => i.path))`, far)
    expect((await strip()).drawn).not.toContain(10)
    await onRoot(app, `root.viewer.stage.goToIndex(12)`)
    await poll(() => strip(), (s) => s.active.includes(10) && s.active.includes(12), 'tiles 10 (selected) and 12 (current) outlined')
    await onRoot(app, `root.selection.clearSelection()`)
  })
})

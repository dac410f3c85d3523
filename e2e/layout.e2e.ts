// The page's layout in the real window at small sizes: an edit mode fits the picture to the stage
// its bar leaves (the crop box and its handles in reach), pop-up menus stay inside the window, a
// rating view over several folders gets every tile's thumbnail and menu, and the toolbar keeps
// every control in reach without overlaps, folding what does not fit into its More actions menu.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { dragThrough, onRoot, poll, removeHome, startApp, type App } from './harness'
import { makePhotos } from './photos'

const SHOTS = join(__dirname, '..', 'build', 'e2e-shots', 'layout')
const shot = (name: string) => app.browser.saveScreenshot(join(SHOTS, name))

let app: App
const root = <T = unknown>(body: string, args?: unknown) => onRoot<T>(app, body, args)

interface Rect {
  left: number
  top: number
  right: number
  bottom: number
}

/** Makes the window `width` × `height` and waits until the page has its new size. */
async function windowSize(width: number, height: number) {
  await app.browser.setWindowSize(width, height)
  await poll(
    () => app.run<[number, number]>(`return [window.innerWidth, window.innerHeight]`),
    ([w, h]) => w <= width && h <= height && w >= width - 40 && h >= height - 80,
    `the page at ${width} × ${height}`,
  )
}

/** Opens a folder and waits for its first picture on the stage. */
async function openFolder(dir: string) {
  await root(`await root.browser.loadFolder(args)`, dir)
  await poll(
    () => root<string | null>(`return root.viewer.loader.loadedPath.value`),
    (p) => p !== null && p.startsWith(dir),
    `the first picture of ${dir}`,
  )
}

const mouse = (actions: object[]) =>
  app.browser.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }])

/**
 * Presses the right button at a point of the window (the menu opens on the press). The driver
 * makes its release a left click, which closes the menu, so the button is held while the menu is
 * looked at.
 */
async function rightPress(x: number, y: number) {
  await mouse([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), duration: 0 }, { type: 'pointerDown', button: 2 }])
}

/** Releases the right button where it was pressed: the driver's click that follows closes the menu. */
async function releaseRight() {
  await mouse([{ type: 'pointerUp', button: 2 }])
  await app.browser.releaseActions()
}

/** Clicks an entry of the open menu (a script click: the right button is still held). */
const clickEntry = (selector: string) => app.run(`document.querySelector(args).click()`, selector)

const inside = (r: Rect, area: Rect) =>
  r.left >= area.left - 0.5 && r.top >= area.top - 0.5 && r.right <= area.right + 0.5 && r.bottom <= area.bottom + 0.5

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true })
  app = await startApp()
})

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('crop mode in a small window', () => {
  interface Geometry {
    zoom: number
    fit: number
    /** The picture's height at the zoom (its box reaches it once its transition ends). */
    shownHeight: number
    visible: Rect
    picture: Rect
    handles: Record<string, Rect>
    selection: { x: number; y: number; width: number; height: number }
  }
  const geometry = () =>
    root<Geometry>(`
      const rect = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom } }
      const stage = document.querySelector('.image-wrapper')
      const toolbar = document.querySelector('.toolbar').getBoundingClientRect()
      const s = stage.getBoundingClientRect()
      const natural = root.viewer.imageSize.value
      const margin = root.editing.anyModeActive.value ? 16 : 0
      const fit = Math.min((stage.clientWidth - 2 * margin) / natural.width, (stage.clientHeight - 48 - 2 * margin) / natural.height)
      const handles = {}
      for (const h of document.querySelectorAll('.crop-handle')) handles[h.dataset.handle] = rect(h)
      return {
        zoom: root.viewer.zoomPan.zoom.value, fit, shownHeight: natural.height * root.viewer.zoomPan.zoom.value,
        visible: { left: s.left, top: toolbar.bottom, right: s.right, bottom: s.bottom },
        picture: rect(document.querySelector('.image-inner:not(.leaving)')),
        handles, selection: { ...root.editing.cropSelection.value },
      }`)

  it('at 1:1 on a 6000 × 4000 photo shows the whole box and its handles, and a corner drag changes it', async () => {
    await windowSize(800, 600)
    const dir = join(app.home, 'Pictures', 'crop')
    makePhotos(dir, [{ name: 'big.jpg', width: 6000, height: 4000 }])
    await openFolder(dir)
    await root(`root.viewer.zoomPan.activateFitMode()`)
    const fitted = await poll(geometry, (g) => Math.abs(g.zoom - g.fit) < 1e-6, 'the photo fitted')

    await app.browser.keys(['c'])
    await app.browser.$('[data-ratio="1"]').click()
    const g = await poll(
      geometry,
      (x) =>
        Math.abs(x.zoom - x.fit) < 1e-6 && x.zoom < fitted.zoom && Object.keys(x.handles).length === 4 &&
        Math.abs(x.picture.bottom - x.picture.top - x.shownHeight) < 0.5,
      'the photo fitted to what the crop bar leaves',
    )
    // a full-height square box
    expect(g.selection.height).toBeCloseTo(g.shownHeight, 3)
    expect(inside(g.picture, g.visible)).toBe(true)
    for (const [name, r] of Object.entries(g.handles)) expect(inside(r, g.visible), name).toBe(true)
    await shot('crop-1to1-800x600.png')

    const nw = g.handles.nw
    const from: [number, number] = [Math.round((nw.left + nw.right) / 2), Math.round((nw.top + nw.bottom) / 2)]
    await dragThrough(app, [from, [from[0] + 20, from[1] + 20], [from[0] + 60, from[1] + 60]])
    const dragged = await geometry()
    expect(dragged.selection.x).toBeGreaterThan(g.selection.x + 30)
    expect(dragged.selection.y).toBeGreaterThan(g.selection.y + 30)
    expect(dragged.selection.width).toBeCloseTo(dragged.selection.height, 5)
    expect(dragged.selection.width).toBeLessThan(g.selection.width - 30)
    await shot('crop-dragged-800x600.png')

    await app.browser.keys(['Escape'])
    const after = await poll(geometry, (x) => Math.abs(x.zoom - x.fit) < 1e-6 && x.zoom > g.zoom, 'the photo fitted again without the bar')
    expect(after.zoom).toBeCloseTo(fitted.zoom, 6)
  })
})

describe('menus inside the window', () => {
  it('the context menu of the bottom-right tile of the mosaic lies wholly inside the window', async () => {
    await windowSize(800, 600)
    const dir = join(app.home, 'Pictures', 'many')
    makePhotos(dir, Array.from({ length: 16 }, (_, i) => ({ name: `p${String(i).padStart(2, '0')}.jpg`, width: 320, height: 240 })))
    await openFolder(dir)
    await root(`if (!root.mosaic.mosaicMode.value) root.mosaic.toggleMosaic()`)
    await poll(() => app.run<number>(`return document.querySelectorAll('.mosaic-tile img').length`), (n) => n >= 4, 'the mosaic')
    await app.run(`const m = document.querySelector('.mosaic'); m.scrollTop = m.scrollHeight`)
    // the tile whose corner is lowest and furthest right of those wholly shown
    const tile = await poll(
      () =>
        app.run<Rect | null>(`
          const view = document.querySelector('.mosaic').getBoundingClientRect()
          let best = null
          for (const t of document.querySelectorAll('.mosaic-tile .tile-picture')) {
            const r = t.getBoundingClientRect()
            if (r.bottom > view.bottom || r.right > view.right || r.top < view.top) continue
            if (!best || r.bottom > best.bottom + 1 || (Math.abs(r.bottom - best.bottom) <= 1 && r.right > best.right)) best = r
          }
          return best && { left: best.left, top: best.top, right: best.right, bottom: best.bottom }`),
      (r) => r !== null,
      'a tile in view',
    )
    await rightPress(tile!.right - 4, tile!.bottom - 4)
    const menu = () =>
      app.run<{ rect: Rect; window: Rect } | null>(`
        const m = document.querySelector('.image-menu')
        if (!m) return null
        const r = m.getBoundingClientRect()
        return { rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom }, window: { left: 0, top: 0, right: innerWidth, bottom: innerHeight } }`)
    const opened = await poll(menu, (m) => m !== null, 'the image menu')
    expect(inside(opened!.rect, opened!.window)).toBe(true)
    // it opened up and to the left of the pointer
    expect(opened!.rect.right).toBeLessThanOrEqual(tile!.right - 4 + 0.5)
    await clickEntry('.image-menu [data-control=newAlbum]')
    await app.browser.$('.image-menu input').waitForExist({ timeout: 5_000 })
    const withField = await menu()
    expect(inside(withField!.rect, withField!.window)).toBe(true)
    await shot('menu-bottom-right-800x600.png')
    await releaseRight()
    await poll(menu, (m) => m === null, 'the menu closed')
    await root(`if (root.mosaic.mosaicMode.value) root.mosaic.toggleMosaic()`)
  })
})

describe('a rating view over two folders', () => {
  it('draws every tile with its thumbnail in the strip and the mosaic, and every tile opens its menu', async () => {
    await windowSize(1024, 768)
    const first = join(app.home, 'Pictures', 'first')
    const second = join(app.home, 'Pictures', 'second')
    const a = makePhotos(first, [{ name: 'a1.jpg', width: 400, height: 300 }, { name: 'a2.jpg', width: 400, height: 300 }])
    const b = makePhotos(second, [{ name: 'b1.jpg', width: 300, height: 400 }, { name: 'b2.jpg', width: 300, height: 400 }])
    await openFolder(first)
    await openFolder(second)
    const rated = [a[0], a[1], b[0]]
    await root(`for (const p of args) root.ratings.setRating(p, 3)`, rated)
    await root(`
      if (!root.layout.showThumbnails.value) root.viewer.stage.toggleThumbnails()
      if (!root.layout.showFavoritesPanel.value) root.favorites.toggleFavoritesPanel()`)
    // the panel opens with a short width transition; a click before it ends may find the row clipped
    await poll(
      () => app.run<boolean>(`const p = document.querySelector('.favorites-panel')
        return p.getBoundingClientRect().width === parseFloat(p.style.width)`),
      (open) => open,
      'the favourites panel open',
    )
    await app.browser.$('.favorites-panel [data-level="3"]').click()
    await poll(() => root<string[]>(`return root.list.images.value.map((i) => i.path)`), (p) => p.length === 3, 'the rating view')
    const drawn = (tile: string) =>
      app.run<{ pictures: number; placeholders: number }>(`return {
        pictures: document.querySelectorAll(args + ' img.thumb-img').length,
        placeholders: document.querySelectorAll(args + ' .thumb-placeholder').length,
      }`, tile)
    const all = { pictures: 3, placeholders: 0 }
    expect(await poll(() => drawn('.thumbnails-bar .thumb'), (d) => d.pictures === 3, 'the strip\'s thumbnails')).toEqual(all)
    await shot('rating-view-two-folders-strip.png')
    await root(`if (!root.mosaic.mosaicMode.value) root.mosaic.toggleMosaic()`)
    expect(await poll(() => drawn('.mosaic-tile'), (d) => d.pictures === 3, 'the mosaic\'s thumbnails')).toEqual(all)
    await shot('rating-view-two-folders-mosaic.png')

    const tiles = await app.run<{ name: string; x: number; y: number }[]>(`
      return [...document.querySelectorAll('.mosaic-tile')].map((t) => {
        const r = t.querySelector('.tile-picture').getBoundingClientRect()
        return { name: t.querySelector('.tile-name').textContent, x: r.left + r.width / 2, y: r.top + r.height / 2 }
      })`)
    const menus: (string | null)[] = []
    for (const tile of tiles) {
      await rightPress(tile.x, tile.y)
      menus.push(await poll(() => root<string | null>(`return root.imageMenu.menu.value?.path ?? null`), (p) => p !== null, 'the menu'))
      await releaseRight()
      await poll(() => root<boolean>(`return root.imageMenu.menu.value === null`), (c) => c, 'the menu closed')
    }
    expect(menus.sort()).toEqual([...rated].sort())

    // rated again from the tile of the first folder
    const firstTile = tiles[tiles.findIndex((t) => t.name === 'a1.jpg')]
    await rightPress(firstTile.x, firstTile.y)
    await app.browser.$('.image-menu').waitForExist({ timeout: 5_000 })
    await clickEntry('.image-menu [data-star="5"]')
    await releaseRight()
    await poll(() => root<number>(`return root.ratings.getRating(args)`, a[0]), (r) => r === 5, 'the new rating')
    await root(`if (root.mosaic.mosaicMode.value) root.mosaic.toggleMosaic(); root.favorites.toggleFavoritesPanel()`)
  })
})

describe('the toolbar in small windows', () => {
  const CONTROLS = [
    'toggleFileTree', 'goBack', 'goForward', 'undo', 'redo', 'openFile', 'openFolder',
    'zoomOut', 'zoomIn', 'zoomReset', 'activateFitMode',
    'toggleFullscreen', 'toggleInfo', 'toggleThumbnails', 'toggleMosaic', 'toggleSlideshow',
    'toggleSearch', 'star1', 'star2', 'star3', 'star4', 'star5', 'toggleFavoritesPanel', 'counter',
    'toggleSettings', 'rotateLeft', 'rotateRight', 'moreActions', 'print', 'deleteImage',
  ]

  async function settings(selector: string) {
    await root(`root.shell.showSettings.value = true`)
    const el = app.browser.$(selector)
    await el.waitForDisplayed({ timeout: 10_000 })
    await el.scrollIntoView({ block: 'center' })
    await el.click()
    await root(`root.shell.showSettings.value = false`)
  }

  /** The toolbar's label in each language. */
  const EDIT_LABEL: Record<string, string> = { en: 'Edit', fr: 'Édition', de: 'Bearbeiten', es: 'Edición', it: 'Modifica', pt: 'Edição' }

  /** The width all the toolbar's parts take in a language. */
  async function partsWidthIn(locale: string) {
    await settings(`[data-locale=${locale}]`)
    return poll(
      () => app.run<{ label: string; width: number }>(`return {
        label: document.querySelector('.toolbar-label').textContent,
        width: [...document.querySelectorAll('.toolbar-part')].reduce((s, p) => s + p.getBoundingClientRect().width, 0),
      }`),
      (m) => m.label === EDIT_LABEL[locale],
      `the page in ${locale}`,
    )
  }

  interface Bar {
    window: Rect
    shown: { control: string; rect: Rect }[]
    folded: string[]
  }
  /** The toolbar as drawn, and with `menu` the open More actions menu read in the same moment. */
  const bar = <M extends boolean = false>(menu?: M) =>
    app.run<M extends true ? Bar & { menu: { rect: Rect; controls: string[] } } : Bar>(`
      const rect = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom } }
      const m = args ? document.querySelector('.more-menu') : null
      return {
        menu: m ? { rect: rect(m), controls: [...m.querySelectorAll('[data-control]')].map((c) => c.dataset.control) } : undefined,
        window: { left: 0, top: 0, right: innerWidth, bottom: innerHeight },
        shown: [...document.querySelectorAll('.toolbar-part:not(.folded) [data-control], .toolbar-separator')]
          .map((el) => ({ control: el.dataset.control ?? 'separator', rect: rect(el) })),
        folded: [...document.querySelectorAll('.toolbar-part.folded')].map((p) => p.dataset.part),
      }`, menu)

  /** Controls outside the window or the toolbar's height, and pairs drawn over each other. */
  function problems(b: Bar): string[] {
    const found: string[] = []
    for (const s of b.shown) if (!inside(s.rect, { ...b.window, bottom: 48 })) found.push(`${s.control} outside`)
    for (let i = 0; i < b.shown.length; i++) {
      for (let j = i + 1; j < b.shown.length; j++) {
        const p = b.shown[i].rect
        const q = b.shown[j].rect
        if (Math.min(p.right, q.right) - Math.max(p.left, q.left) > 0.5) found.push(`${b.shown[i].control} over ${b.shown[j].control}`)
      }
    }
    return found
  }

  it('keeps every control in reach without overlaps at 800 × 600 and 1024 × 768, in both themes, in the longest language', async () => {
    const dir = join(app.home, 'Pictures', 'bar')
    makePhotos(dir, [{ name: 'one.jpg', width: 640, height: 480 }, { name: 'two.jpg', width: 640, height: 480 }])
    await openFolder(dir)
    await windowSize(1500, 900)
    const widths: Record<string, number> = {}
    for (const locale of ['en', 'fr', 'de', 'es', 'it', 'pt']) widths[locale] = (await partsWidthIn(locale)).width
    const longest = Object.entries(widths).sort((x, y) => y[1] - x[1])[0][0]
    console.log('toolbar width by language', JSON.stringify(widths), 'longest', longest)
    await partsWidthIn(longest)

    for (const theme of ['dark', 'light']) {
      await settings(`[data-theme-choice=${theme}]`)
      for (const [w, h] of [[800, 600], [1024, 768]]) {
        await windowSize(w, h)
        // The folding follows the strip's new width within a frame or two, part by part: wait
        // until two readings agree.
        let last = ''
        const settled = await poll(
          async () => {
            const x = await bar()
            const same = JSON.stringify(x) === last
            last = JSON.stringify(x)
            return same && problems(x).length === 0 ? x : null
          },
          (x) => x !== null,
          `the toolbar at ${w} × ${h}`,
          100,
        )
        await shot(`toolbar-${w}x${h}-${theme}-${longest}.png`)
        await app.browser.$('.toolbar [data-control=moreActions]').click()
        await app.browser.$('.more-menu').waitForExist({ timeout: 5_000 })
        // the bar and the menu read together, so a part is counted where it is at that moment
        const b = settled!
        const { menu, folded } = await bar(true)
        expect(folded).toEqual(b.folded)
        expect(inside(menu.rect, b.window)).toBe(true)
        const reachable = new Set([...b.shown.map((s) => s.control), ...menu.controls])
        expect(CONTROLS.filter((c) => !reachable.has(c))).toEqual([])
        await shot(`toolbar-menu-${w}x${h}-${theme}-${longest}.png`)
        await app.browser.$('.toolbar [data-control=moreActions]').click()
      }
    }
    await settings('[data-locale=en]')
  })

  it('keeps the window at least 640 × 480', async () => {
    await app.browser.setWindowSize(400, 300)
    const size = await poll(
      () => app.run<[number, number]>(`return [window.innerWidth, window.innerHeight]`),
      ([w]) => w < 800,
      'the smaller window',
    )
    expect(size[0]).toBeGreaterThanOrEqual(640)
    expect(size[1]).toBeGreaterThanOrEqual(480)
  })
})

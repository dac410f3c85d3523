// Edits on the real program, on copies made here: a quarter turn undone byte for byte and redone,
// a crop drawn with the pointer, the adjust and filter previews with Cancel and Apply, a HEIC
// picture turned into its JPEG and back, a metadata edit read back from the file, the delete dialog
// with the Trash and undo, restore original, and the history's limit of 20 entries. Every test
// opens a folder of its own, so that none depends on another.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, unlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { pathHash } from '../web/src/lib/imageNames'
import { dragThrough, removeHome, startApp, sleep, poll, type App } from './harness'


function vips(...args: string[]) {
  execFileSync('vips', args, { stdio: 'ignore' })
}

interface Pixels {
  width: number
  height: number
  bands: number
  data: Buffer
}

/** The decoded pixels of a file, as vips reads them. */
function pixels(file: string): Pixels {
  const raw = `${file}.${process.pid}.raw`
  vips('rawsave', file, raw)
  const field = (f: string) => Number(execFileSync('vipsheader', ['-f', f, file]).toString().trim())
  const data = readFileSync(raw)
  rmSync(raw)
  return { width: field('width'), height: field('height'), bands: field('bands'), data }
}

/** The pixels of a file after one vips operation (rot, flip, crop ...) applied to it. */
function pixelsAfter(file: string, operation: string, ...args: string[]): Pixels {
  const out = `${file}.${process.pid}.expected.png`
  vips(operation, file, out, ...args)
  const p = pixels(out)
  rmSync(out)
  return p
}

/** Mean absolute difference of two pictures of one size and band count. */
function meanDifference(a: Pixels, b: Pixels): number {
  expect([a.width, a.height, a.bands]).toEqual([b.width, b.height, b.bands])
  let sum = 0
  for (let i = 0; i < a.data.length; i++) sum += Math.abs(a.data[i] - b.data[i])
  return sum / a.data.length
}

function mean(p: Pixels): number {
  let sum = 0
  for (const v of p.data) sum += v
  return sum / p.data.length
}

/** A colour picture of smooth noise, three bands that differ (so grey and sepia change it). */
function colourPicture(path: string, width: number, height: number) {
  const parts = [0, 1, 2].map((band) => `${path}.${band}.v`)
  parts.forEach((part, band) =>
    vips('perlin', part, String(width), String(height), '--cell-size', String(24 + band * 9), '--seed', String(band + 1)),
  )
  const joined = `${path}.rgb.v`
  vips('bandjoin', parts.join(' '), joined)
  const scaled = `${path}.scaled.v`
  vips('linear', joined, scaled, '110', '128')
  vips('cast', scaled, path, 'uchar')
  for (const f of [...parts, joined, scaled]) rmSync(f)
}

/** A folder of its own with one picture in it, and that picture's path. */
function onePicture(name: string, picture: string, width: number, height: number) {
  const dir = folder(name, [[picture, width, height]])
  return { dir, file: join(dir, picture) }
}

/** A folder of its own below the test's Pictures, with the pictures named. */
function folder(name: string, pictures: [string, number, number][]): string {
  const dir = join(app.home, 'Pictures', name)
  mkdirSync(dir, { recursive: true })
  for (const [file, width, height] of pictures) {
    if (file.toLowerCase().endsWith('.heic')) {
      const jpeg = join(dir, `${file}.src.jpg`)
      colourPicture(jpeg, width, height)
      execFileSync('heif-enc', ['-q', '90', '-o', join(dir, file), jpeg], { stdio: 'ignore' })
      rmSync(jpeg)
    } else {
      colourPicture(join(dir, file), width, height)
    }
  }
  return dir
}

/** Screenshots of the modes, kept after the run for a look. */
const SHOTS = join(__dirname, '..', 'build', 'e2e-shots')
const screenshot = (name: string) => app.browser.saveScreenshot(join(SHOTS, name))

let app: App
let undoDir: string
let trashDir: string

/** Runs a function body with the page's root component (`root`), its edit operations (`ed`) and
 * its edit history (`hist`). */
function page<T = unknown>(body: string, args?: unknown): Promise<T> {
  return app.run<T>(
    `const ed = root.editing; const hist = root.history; ${body}`,
    args,
  )
}

/** Waits until every edit operation started so far has ended. */
const idle = () => page(`await ed.whenIdle()`)


interface Shown {
  path: string | null
  names: string[]
  index: number
  natural: [number, number]
  src: string | null
  previewShown: boolean
  /** Entries of the current image in the undo and redo lists. */
  undo: number
  redo: number
  hasOriginal: boolean
}

function shown(): Promise<Shown> {
  return page<Shown>(`
    const img = document.querySelector('.main-image')
    const preview = document.querySelector('.edit-preview')
    const path = root.list.currentImage.value?.path ?? null
    return {
      path,
      names: root.list.images.value.map((i) => i.name),
      index: root.list.currentIndex.value,
      natural: img && img.complete ? [img.naturalWidth, img.naturalHeight] : [0, 0],
      src: img ? img.getAttribute('src') : null,
      previewShown: !!preview && getComputedStyle(preview).display !== 'none',
      undo: hist.undoStack.value.filter((e) => e.imagePath === path).length,
      redo: hist.redoStack.value.filter((e) => e.imagePath === path).length,
      hasOriginal: ed.hasOriginalBackup.value,
    }`)
}

/** Waits for the picture of `path` on the stage at the given natural size. */
function waitPicture(path: string, natural: [number, number]) {
  return poll(
    shown,
    (s) => s.path === path && s.natural[0] === natural[0] && s.natural[1] === natural[1],
    `${path} shown at ${natural.join(' x ')}`,
  )
}

/** Opens a folder on one of its pictures and waits for it on the stage. */
async function open(dir: string, name: string) {
  await page(`await root.browser.loadFolder(args)`, dir)
  const index = await page<number>(`return root.list.filteredImages.value.findIndex((i) => i.name === args)`, name)
  expect(index, name).toBeGreaterThanOrEqual(0)
  if (index > 0) await page(`root.viewer.stage.goToIndex(args)`, index)
  const p = pixels(join(dir, name))
  // HEIC pictures are shown through their rendition, the same size.
  return waitPicture(join(dir, name), [p.width, p.height])
}

/** The copies in the undo folder made for a path: its original copy and its change copies. */
function copiesOf(path: string) {
  const hash = pathHash(path)
  const names = existsSync(undoDir) ? readdirSync(undoDir) : []
  return {
    original: names.filter((n) => n.startsWith(`orig_${hash}.`)),
    changes: names.filter((n) => n.startsWith(`${hash}_`)).sort(),
  }
}

/** Keys pressed on the page one after the other, as the user presses them (a batch of the same
 * key reaches the page as one press). */
async function press(key: string, times = 1) {
  for (let i = 0; i < times; i++) await app.browser.keys([key])
}

/** A toolbar control, or an item of the toolbar's menu of further actions. */
async function toolbar(control: string) {
  await app.browser.$(`.toolbar [data-control="${control}"]`).click()
}
async function menu(item: string) {
  await toolbar('moreActions')
  await app.browser.$(`.more-menu [data-control="${item}"]`).click()
}

// The edit operations as the toolbar and the keys start them.
const rotateRight = () => toolbar('rotateRight')
const flipVertical = () => press('v')
const undo = () => app.browser.keys(['Control', 'z'])
const redo = () => app.browser.keys(['Control', 'Shift', 'z'])
const MODE_KEYS = { Crop: 'c', Adjust: 'j', Filter: 'w' }
const enterMode = (mode: keyof typeof MODE_KEYS) => press(MODE_KEYS[mode])

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true })
  app = await startApp()
  undoDir = join(app.home, '.cache', 'com.yarvo.viewer', 'undo-cache')
  trashDir = join(app.home, '.local', 'share', 'Trash')
  await page(`root.viewer.zoomPan.activateFitMode()`)
})

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('turns, undo and redo', () => {
  // A lossless picture compares exactly; a JPEG, re-encoded by the turn, within a small margin.
  it.each([
    ['shape.png', 0],
    ['IMG_1.JPG', 3],
  ])('turns %s right, undoes it byte for byte and redoes it', async (name, margin) => {
    const { dir, file } = onePicture(`turn-${name}`, name, 320, 240)
    const before = readFileSync(file)
    const expected = pixelsAfter(file, 'rot', 'd90')
    await open(dir, name)

    await rotateRight()
    await idle()
    const turned = pixels(file)
    expect([turned.width, turned.height]).toEqual([240, 320])
    expect(meanDifference(turned, expected)).toBeLessThanOrEqual(margin)
    await waitPicture(file, [240, 320])
    // The first recorded change takes the original copy and a change copy, both of the file as it
    // was, named with the extension as written.
    const ext = name.slice(name.lastIndexOf('.') + 1)
    const copies = copiesOf(file)
    expect(copies.original).toEqual([`orig_${pathHash(file)}.${ext}`])
    expect(copies.changes).toHaveLength(1)
    expect(copies.changes[0]).toMatch(new RegExp(`^${pathHash(file)}_\\d{13}\\.${ext}$`))
    expect(readFileSync(join(undoDir, copies.original[0]))).toEqual(before)
    expect(readFileSync(join(undoDir, copies.changes[0]))).toEqual(before)
    const thumbAfterTurn = await page<string>(`return root.viewer.thumbnails.thumbnails.value[args]`, file)

    await undo()
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    const undone = await waitPicture(file, [320, 240])
    expect([undone.undo, undone.redo]).toEqual([0, 1])
    expect(await app.browser.$('.toolbar [data-control="redo"]').isEnabled()).toBe(true)
    // The undo consumed its copy; the original copy stays.
    expect(copiesOf(file)).toEqual({ original: copies.original, changes: [] })
    // The thumbnail was made again from the restored file.
    const thumbAfterUndo = await page<string>(`return root.viewer.thumbnails.thumbnails.value[args]`, file)
    expect(thumbAfterUndo).toBeTruthy()
    expect(thumbAfterUndo).not.toBe(thumbAfterTurn)

    await redo()
    await idle()
    const again = pixels(file)
    expect(meanDifference(again, turned)).toBe(0)
    const redone = await waitPicture(file, [240, 320])
    expect([redone.undo, redone.redo]).toEqual([1, 0])
    // Redo took a fresh copy first, of the restored file, under a new name.
    const after = copiesOf(file)
    expect(after.changes).toHaveLength(1)
    expect(after.changes[0]).not.toBe(copies.changes[0])
    expect(readFileSync(join(undoDir, after.changes[0]))).toEqual(before)
  })

  it('keeps 20 changes: after the 21st, undo reaches back to the state after the first', async () => {
    const { dir, file } = onePicture('history', 'small.png', 40, 30)
    await open(dir, 'small.png')
    const afterFirst = pixelsAfter(file, 'rot', 'd90')
    // Started without waiting for one another: they run one after the other, each with its copy.
    for (let i = 0; i < 21; i++) await rotateRight()
    await idle()
    let s = await shown()
    expect([s.undo, s.redo]).toEqual([20, 0])
    // 21 quarter turns: one quarter turn from the original.
    expect(meanDifference(pixels(file), afterFirst)).toBe(0)
    expect(copiesOf(file).changes).toHaveLength(21)

    for (let i = 0; i < 20; i++) await undo()
    await idle()
    s = await shown()
    expect([s.undo, s.redo]).toEqual([0, 20])
    // The first turn's entry was dropped: its change stays.
    expect(meanDifference(pixels(file), afterFirst)).toBe(0)
    await undo()
    await idle()
    expect(meanDifference(pixels(file), afterFirst)).toBe(0)
    await waitPicture(file, [30, 40])
  })
})

describe('failures, and pictures no longer shown', () => {
  it('leaves the file alone and says why when no undo copy can be made', async () => {
    const { dir, file } = onePicture('no-copy', 'n.png', 120, 90)
    const before = readFileSync(file)
    await open(dir, 'n.png')
    // A file where the undo folder should be: no copy can be written into it.
    renameSync(undoDir, `${undoDir}.away`)
    writeFileSync(undoDir, 'in the way')
    try {
      await rotateRight()
      const toast = await poll(
        () => app.run<string>(`return document.querySelector('.toast')?.textContent ?? ''`),
        (text) => text !== '',
        'the toast',
      )
      expect(toast).toMatch(/^The image was not changed: no undo copy could be made: \S/)
      await idle()
      expect(readFileSync(file).equals(before)).toBe(true)
      const s = await waitPicture(file, [120, 90])
      expect([s.undo, s.redo]).toEqual([0, 0])
    } finally {
      unlinkSync(undoDir)
      renameSync(`${undoDir}.away`, undoDir)
    }
  })

  it('drops a change whose copy is gone, tells the user once, and never applies it twice', async () => {
    const { dir, file } = onePicture('lost-copy', 'l.png', 160, 120)
    await open(dir, 'l.png')
    await rotateRight()
    await idle()
    const turned = readFileSync(file)
    for (const name of copiesOf(file).changes) unlinkSync(join(undoDir, name))
    await undo()
    const text = await poll(
      async () => {
        try {
          return await app.browser.getAlertText()
        } catch {
          return '' // no alert yet
        }
      },
      (t) => t !== '',
      'the alert',
    )
    expect(text).toBe('This change can no longer be undone: its undo copy is gone')
    await app.browser.acceptAlert()
    await idle()
    expect(readFileSync(file).equals(turned)).toBe(true)
    let s = await waitPicture(file, [120, 160])
    expect([s.undo, s.redo]).toEqual([0, 0])
    // Nothing to redo: the file keeps one turn.
    await redo()
    await idle()
    expect(readFileSync(file).equals(turned)).toBe(true)
    s = await shown()
    expect([s.undo, s.redo]).toEqual([0, 0])
  })

  it('undoes a turn after another folder was opened: the file comes back, the screen stays', async () => {
    const dir = folder('away', [['a.png', 160, 120]])
    const other = folder('elsewhere', [['o.png', 100, 80]])
    const file = join(dir, 'a.png')
    const before = readFileSync(file)
    await open(dir, 'a.png')
    await rotateRight()
    await idle()
    await open(other, 'o.png')
    await undo()
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    const s = await waitPicture(join(other, 'o.png'), [100, 80])
    expect(s.names).toEqual(['o.png'])
  })

  it('redoes a turn of a picture of another folder on that file, never on the one shown', async () => {
    const dir = folder('redo-away', [['a.png', 160, 120]])
    const other = folder('redo-elsewhere', [['o.png', 100, 80]])
    const file = join(dir, 'a.png')
    const shownFile = join(other, 'o.png')
    const turned = pixelsAfter(file, 'rot', 'd90')
    const shownBefore = readFileSync(shownFile)
    await open(dir, 'a.png')
    await rotateRight()
    await idle()
    await undo()
    await idle()
    await open(other, 'o.png')
    await redo()
    await idle()
    expect(readFileSync(shownFile).equals(shownBefore)).toBe(true)
    expect(meanDifference(pixels(file), turned)).toBe(0)
    const s = await waitPicture(shownFile, [100, 80])
    expect(s.names).toEqual(['o.png'])
  })

  it('puts a deleted file back on disk when another folder is open, leaving the list shown alone', async () => {
    const dir = folder('delete-away', [['x.png', 120, 90], ['y.png', 90, 120]])
    const other = folder('delete-elsewhere', [['o.png', 100, 80]])
    const file = join(dir, 'x.png')
    const before = readFileSync(file)
    await open(dir, 'x.png')
    await press('Delete')
    await app.browser.$('[data-dialog="delete"]').waitForDisplayed({ timeout: 10_000 })
    await press('Enter')
    await idle()
    expect(existsSync(file)).toBe(false)
    await open(other, 'o.png')
    await undo()
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    const s = await waitPicture(join(other, 'o.png'), [100, 80])
    expect(s.names).toEqual(['o.png'])
  })
})

describe('crop', () => {
  it('writes the rectangle drawn with the pointer on the overlay', async () => {
    const { dir, file } = onePicture('crop', 'wide.png', 800, 600)
    await open(dir, 'wide.png')
    await enterMode('Crop')
    await app.browser.$('.crop-overlay').waitForDisplayed({ timeout: 10_000 })
    // The picture is fitted again to the stage the crop bar leaves: its box is measured once it
    // has the size of the picture at the zoom it keeps.
    let zoom = 0
    const geo = await poll(
      () =>
        page<{ left: number; top: number; W: number; H: number; zoom: number }>(`
          const box = document.querySelector('.main-image').getBoundingClientRect()
          return { left: box.left, top: box.top, W: box.width, H: box.height, zoom: root.viewer.zoomPan.zoom.value }`),
      (g) => {
        const settled = g.zoom === zoom && Math.abs(g.W - 800 * g.zoom) < 0.5 && Math.abs(g.H - 600 * g.zoom) < 0.5
        zoom = g.zoom
        return settled
      },
      'the picture fitted in crop mode',
    )
    // From a point outside the starting box (it covers the middle 80 %) to one inside the picture.
    const from: [number, number] = [Math.round(geo.left + geo.W * 0.05), Math.round(geo.top + geo.H * 0.06)]
    const to: [number, number] = [Math.round(geo.left + geo.W * 0.55), Math.round(geo.top + geo.H * 0.7)]
    await dragThrough(app, [from, [from[0] + 20, from[1] + 15], to])
    const sel = await page<{ x: number; y: number; width: number; height: number }>(`return { ...ed.cropSelection.value }`)
    expect(sel.x).toBeCloseTo(from[0] - geo.left, 5)
    expect(sel.y).toBeCloseTo(from[1] - geo.top, 5)
    expect(sel.width).toBeCloseTo(to[0] - from[0], 5)
    expect(sel.height).toBeCloseTo(to[1] - from[1], 5)
    await screenshot('crop-drawn.png')

    // The rectangle in the image's pixels; halves round upwards.
    const sx = 800 / geo.W
    const sy = 600 / geo.H
    const rect = [sel.x * sx, sel.y * sy, sel.width * sx, sel.height * sy].map((v) => Math.floor(v + 0.5))
    const expected = pixelsAfter(file, 'crop', ...rect.map(String))
    await press('Enter')
    await idle()
    expect(await app.browser.$('.crop-overlay').isExisting()).toBe(false)
    const cropped = pixels(file)
    expect([cropped.width, cropped.height]).toEqual([rect[2], rect[3]])
    expect(meanDifference(cropped, expected)).toBe(0)
    await waitPicture(file, [rect[2], rect[3]])
    const entry = await page(`const e = hist.undoStack.value.at(-1); return { type: e.type, cropData: e.cropData }`)
    expect(entry).toEqual({ type: 'crop', cropData: { x: rect[0], y: rect[1], width: rect[2], height: rect[3] } })
  })
})

/** What the preview canvas shows, against the shown picture drawn at the canvas's size. */
function previewState() {
  return page<{ shown: boolean; difference: number; greyShare: number; sepiaShare: number }>(`
    const canvas = document.querySelector('.edit-preview')
    if (!canvas || getComputedStyle(canvas).display === 'none' || canvas.width === 0) {
      return { shown: false, difference: 0, greyShare: 0, sepiaShare: 0 }
    }
    const w = canvas.width, h = canvas.height
    const p = canvas.getContext('2d').getImageData(0, 0, w, h).data
    const ref = document.createElement('canvas')
    ref.width = w
    ref.height = h
    const rctx = ref.getContext('2d')
    rctx.drawImage(document.querySelector('.main-image'), 0, 0, w, h)
    const q = rctx.getImageData(0, 0, w, h).data
    let sum = 0, grey = 0, sepia = 0
    for (let i = 0; i < p.length; i += 4) {
      sum += Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2])
      if (Math.max(p[i], p[i + 1], p[i + 2]) - Math.min(p[i], p[i + 1], p[i + 2]) <= 1) grey++
      if (p[i] >= p[i + 1] && p[i + 1] >= p[i + 2] && p[i] > p[i + 2]) sepia++
    }
    const n = p.length / 4
    return { shown: true, difference: sum / (3 * n), greyShare: grey / n, sepiaShare: sepia / n }`)
}

describe('adjust and filter', () => {
  it('previews an adjustment, restores the picture on Cancel and writes the file on Apply', async () => {
    const { dir, file } = onePicture('adjust', 'scene.png', 400, 300)
    const before = readFileSync(file)
    const original = pixels(file)
    const start = await open(dir, 'scene.png')

    await enterMode('Adjust')
    const slider = '.edit-bar[data-mode="adjust"] input[name="brightness"]'
    await app.browser.$(slider).waitForDisplayed({ timeout: 10_000 })
    // No preview until the first change.
    expect((await previewState()).shown).toBe(false)
    await app.run(`document.querySelector(args).focus()`, slider)
    await press('ArrowRight', 25)
    await poll(() => page<number>(`return ed.adjustValues.value.brightness`), (v) => v === 25, 'brightness 25')
    const preview = await poll(previewState, (p) => p.shown && p.difference > 15, 'a brighter preview')
    expect(preview.difference).toBeLessThan(30)
    await screenshot('adjust-preview.png')

    await app.browser.$('.edit-bar[data-mode="adjust"] [data-action="cancel"]').click()
    const cancelled = await poll(shown, (s) => !s.previewShown, 'the preview gone')
    expect(cancelled.src).toBe(start.src)
    expect(await app.browser.$('.edit-bar').isExisting()).toBe(false)
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    expect(cancelled.undo).toBe(0)

    await enterMode('Adjust')
    await app.browser.$(slider).waitForDisplayed({ timeout: 10_000 })
    await app.run(`document.querySelector(args).focus()`, slider)
    await press('ArrowRight', 25)
    await poll(() => page<number>(`return ed.adjustValues.value.brightness`), (v) => v === 25, 'brightness 25')
    await app.browser.$('.edit-bar[data-mode="adjust"] [data-action="apply"]').click()
    await idle()
    const written = pixels(file)
    // Brightness +25 on every channel, except where it clips at white.
    expect(mean(written) - mean(original)).toBeGreaterThan(18)
    const entry = await page(`const e = hist.undoStack.value.at(-1); return { type: e.type, adjustData: e.adjustData }`)
    expect(entry).toEqual({ type: 'adjust', adjustData: { brightness: 25, contrast: 0, saturation: 0 } })
    expect((await shown()).previewShown).toBe(false)
  })

  it('previews grey on entry, restores the picture on Cancel and writes the chosen filter on Apply', async () => {
    const { dir, file } = onePicture('filter', 'scene.png', 400, 300)
    const before = readFileSync(file)
    const start = await open(dir, 'scene.png')

    await enterMode('Filter')
    const grey = await poll(previewState, (p) => p.shown && p.greyShare > 0.99, 'the grey preview on entry')
    expect(grey.difference).toBeGreaterThan(5)
    await screenshot('filter-preview.png')
    await press('Escape')
    const cancelled = await poll(shown, (s) => !s.previewShown, 'the preview gone')
    expect(cancelled.src).toBe(start.src)
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)

    await enterMode('Filter')
    await app.browser.$('.edit-bar[data-mode="filter"] [data-filter="sepia"]').click()
    await poll(previewState, (p) => p.shown && p.sepiaShare > 0.95, 'the sepia preview')
    await app.browser.$('.edit-bar[data-mode="filter"] [data-action="apply"]').click()
    await idle()
    const written = pixels(file)
    let sepia = 0
    for (let i = 0; i < written.data.length; i += 3) {
      const [r, g, b] = [written.data[i], written.data[i + 1], written.data[i + 2]]
      if (r >= g && g >= b) sepia++
    }
    expect(sepia / (written.data.length / 3)).toBeGreaterThan(0.95)
    const entry = await page(`const e = hist.undoStack.value.at(-1); return { type: e.type, filterData: e.filterData }`)
    expect(entry).toEqual({ type: 'filter', filterData: { filterType: 'sepia', intensity: 100 } })
  })
})

describe('HEIC pictures', () => {
  it('turns a HEIC picture into its JPEG sibling, and undo brings the HEIC entry back', async () => {
    const dir = folder('heic', [['a-first.png', 200, 150], ['photo.heic', 320, 240]])
    const heic = join(dir, 'photo.heic')
    const jpeg = join(dir, 'photo.jpg')
    const heicBytes = readFileSync(heic)
    await open(dir, 'photo.heic')

    await rotateRight()
    await idle()
    let s = await waitPicture(jpeg, [240, 320])
    expect(s.names).toEqual(['a-first.png', 'photo.jpg'])
    expect(s.index).toBe(1)
    const p = pixels(jpeg)
    expect([p.width, p.height]).toEqual([240, 320])
    expect(readFileSync(heic).equals(heicBytes)).toBe(true)
    await poll(() => page<boolean>(`return !!root.viewer.thumbnails.thumbnails.value[args]`, jpeg), (v) => v, 'the JPEG thumbnail')

    await undo()
    await idle()
    s = await waitPicture(heic, [320, 240])
    expect(s.names).toEqual(['a-first.png', 'photo.heic'])
    expect(s.index).toBe(1)
    expect(readFileSync(heic).equals(heicBytes)).toBe(true)
    // The JPEG that the change wrote went to the Trash.
    expect(existsSync(jpeg)).toBe(false)
    expect(readdirSync(join(trashDir, 'files'))).toContain('photo.jpg')
    // The HEIC entry is shown with its thumbnail.
    await poll(
      () => page<boolean>(`
        const url = root.viewer.thumbnails.thumbnails.value[args]
        const img = [...document.querySelectorAll('.thumb-img')].find((i) => i.getAttribute('src') === url)
        return !!url && !!img && img.complete && img.naturalWidth > 0`, heic),
      (v) => v,
      'the HEIC thumbnail in the strip',
    )

    await redo()
    await idle()
    s = await waitPicture(jpeg, [240, 320])
    expect(s.names).toEqual(['a-first.png', 'photo.jpg'])
    expect(readFileSync(heic).equals(heicBytes)).toBe(true)
  })
})

describe('metadata', () => {
  it('writes a metadata edit that reads back from the file, and undo gives the file back', async () => {
    const { dir, file } = onePicture('meta', 'tagged.jpg', 200, 150)
    execFileSync('exiftool', ['-overwrite_original', '-Make=OldCam', '-Model=Old One', file], { stdio: 'ignore' })
    const before = readFileSync(file)
    await open(dir, 'tagged.jpg')

    // The information panel, its edit form, the fields typed in, and Apply.
    await press('i')
    await app.browser.$('.info-panel [data-control="editExif"]').waitForDisplayed({ timeout: 10_000 })
    await press('e')
    const field = (name: string) => app.browser.$(`.exif-form [data-field="${name}"]`)
    await field('make').waitForDisplayed({ timeout: 10_000 })
    expect(await field('make').getValue()).toBe('OldCam')
    await field('dateTimeOriginal').setValue('2021:06:15 10:20:30')
    await field('description').setValue('Harbour at dawn')
    await field('make').setValue('E2E Maker')
    // An emptied field removes its tag.
    await field('model').click()
    await app.browser.keys(['Control', 'a'])
    await press('Backspace')
    await app.browser.$('.exif-form [data-control="exifApply"]').click()
    await idle()
    await app.browser.$('.exif-form').waitForExist({ reverse: true, timeout: 10_000 })
    const tags = JSON.parse(
      execFileSync('exiftool', ['-j', '-DateTimeOriginal', '-ImageDescription', '-Make', '-Model', file]).toString(),
    )[0]
    expect(tags).toMatchObject({ DateTimeOriginal: '2021:06:15 10:20:30', ImageDescription: 'Harbour at dawn', Make: 'E2E Maker' })
    expect(tags.Model).toBeUndefined()
    // The page read the new metadata again.
    await poll(
      () => page<string>(`return root.viewer.loader.exifData.value.Make?.description ?? ''`),
      (v) => v === 'E2E Maker',
      'the new make in the page',
    )
    const entry = await page(`const e = hist.undoStack.value.at(-1); return { type: e.type, exifAction: e.exifAction }`)
    expect(entry).toEqual({ type: 'exif', exifAction: 'edit' })

    await undo()
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    await press('i')
  })
})

describe('delete', () => {
  it('sends the file to the Trash through the dialog, and undo puts it back at its old place', async () => {
    const dir = folder('delete', [['a.png', 120, 90], ['b.png', 160, 120], ['c.png', 200, 150]])
    const file = join(dir, 'b.png')
    const before = readFileSync(file)
    await open(dir, 'b.png')

    const dialog = '[data-dialog="delete"]'
    const focused = () => app.run<string | null>(`return document.activeElement?.dataset?.action ?? null`)
    await press('Delete')
    await app.browser.$(dialog).waitForDisplayed({ timeout: 10_000 })
    expect(await app.browser.$(`${dialog} .delete-name`).getText()).toBe('b.png')
    // Delete is highlighted and focused; an arrow moves to Cancel, and Enter then only closes.
    await poll(focused, (v) => v === 'delete', 'the focused Delete button')
    await press('ArrowRight')
    await poll(focused, (v) => v === 'cancel', 'the focused Cancel button')
    await press('Enter')
    await app.browser.$(dialog).waitForExist({ reverse: true, timeout: 10_000 })
    await idle()
    expect(existsSync(file)).toBe(true)

    await toolbar('deleteImage')
    await app.browser.$(dialog).waitForDisplayed({ timeout: 10_000 })
    await poll(focused, (v) => v === 'delete', 'the focused Delete button')
    await press('Enter')
    await idle()
    expect(existsSync(file)).toBe(false)
    expect(readFileSync(join(trashDir, 'files', 'b.png')).equals(before)).toBe(true)
    expect(readFileSync(join(trashDir, 'info', 'b.png.trashinfo'), 'utf8')).toContain(`Path=${file}`)
    let s = await waitPicture(join(dir, 'c.png'), [200, 150])
    expect(s.names).toEqual(['a.png', 'c.png'])
    expect(s.index).toBe(1)

    await undo()
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    s = await waitPicture(file, [160, 120])
    expect(s.names).toEqual(['a.png', 'b.png', 'c.png'])
    expect(s.index).toBe(1)
    // The Trash keeps its own copy.
    expect(existsSync(join(trashDir, 'files', 'b.png'))).toBe(true)
  })
})

/** The id of the one visible window whose title is exactly `title`, once it is there. */
async function windowNamed(title: string): Promise<string> {
  return poll(
    async () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).toString().trim().split('\n')[0]
      } catch {
        return '' // not there yet: xdotool exits 1
      }
    },
    (id) => id !== '',
    `the window ${title}`,
  )
}

async function answerBox(title: string, key: 'Return' | 'Escape') {
  const id = await windowNamed(title)
  execFileSync('xdotool', ['windowactivate', '--sync', id])
  execFileSync('xdotool', ['key', key])
}

describe('restore original', () => {
  it('keeps the edits when answered no, and gives the original bytes back after three edits when answered yes', async () => {
    const { dir, file } = onePicture('restore', 'r.png', 300, 200)
    const before = readFileSync(file)
    await open(dir, 'r.png')
    await rotateRight()
    await flipVertical()
    await rotateRight()
    await idle()
    const edited = readFileSync(file)
    expect(edited.equals(before)).toBe(false)
    let s = await waitPicture(file, [300, 200])
    expect([s.undo, s.hasOriginal]).toEqual([3, true])

    await menu('restoreOriginal')
    await answerBox('Restore original', 'Escape')
    await idle()
    expect(readFileSync(file).equals(edited)).toBe(true)
    s = await shown()
    expect([s.undo, s.hasOriginal]).toEqual([3, true])

    await menu('restoreOriginal')
    await answerBox('Restore original', 'Return')
    await idle()
    expect(readFileSync(file).equals(before)).toBe(true)
    s = await waitPicture(file, [300, 200])
    // Every entry of the image has gone, and so has its original copy.
    expect([s.undo, s.redo, s.hasOriginal]).toEqual([0, 0, false])
    expect(copiesOf(file).original).toEqual([])
    await toolbar('moreActions')
    expect(await app.browser.$('.more-menu [data-control="restoreOriginal"]').isEnabled()).toBe(false)
    await toolbar('moreActions')
  })
})

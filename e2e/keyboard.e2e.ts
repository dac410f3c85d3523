// The keyboard map, the toolbar, the metadata form and the slideshow through the real program:
// real key presses and clicks sent by the web driver to the window, checked on the page's state,
// on the toolbar's look and on the files themselves.
import { createHash } from 'node:crypto'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { poll, removeHome, sleep, startApp, type App } from './harness'
import { makePhotos, pixelSize, readTag } from './photos'
import { saveElementScreenshot } from './screens'

const SCREENS = join(__dirname, '..', 'build', 'e2e-screens')

let app: App
let dir: string
let files: string[]

/** Runs a function body against the root component's exposed members (`root`). */
function onRoot<T>(body: string, args?: unknown): Promise<T> {
  return app.run<T>(body, args)
}


interface View {
  index: number
  natural: [number, number]
  zoom: number
  fitMode: boolean
  fullscreen: boolean
  /** toolbar controls drawn with the active look */
  active: string[]
  zoomText: string
  counter: string
  infoOpen: boolean
  form: boolean
  slideshow: boolean
  menu: boolean
}

function view(): Promise<View> {
  return onRoot<View>(`
    const img = document.querySelector('.main-image')
    const zp = root.viewer.zoomPan
    const text = (sel) => document.querySelector(sel)?.textContent.trim() ?? ''
    return {
      index: root.list.currentIndex.value,
      natural: img && img.complete ? [img.naturalWidth, img.naturalHeight] : [0, 0],
      zoom: zp.zoom.value,
      fitMode: zp.fitMode.value,
      fullscreen: zp.isFullscreen.value,
      active: [...document.querySelectorAll('.toolbar [data-control].active')].map((b) => b.dataset.control),
      zoomText: text('[data-control="zoomText"]'),
      counter: text('[data-control="counter"]'),
      infoOpen: !!document.querySelector('.info-panel.open'),
      form: !!document.querySelector('.info-panel .exif-form'),
      slideshow: !!document.querySelector('.slideshow-overlay'),
      menu: !!document.querySelector('.more-menu'),
    }`)
}

const until = (test: (v: View) => boolean, what: string) => poll(view, test, what)

/** Opens the test folder at an image and waits for its picture. */
async function openAt(index: number) {
  await onRoot(`await root.browser.loadFolder(args)`, dir)
  if (index > 0) await onRoot(`root.viewer.stage.goToIndex(${index})`)
  const [w, h] = pixelSize(files[index])
  return until((v) => v.index === index && v.natural[0] === w && v.natural[1] === h, `image ${index}`)
}

/** Presses keys together (a chord) on the window. */
const press = (...keys: string[]) => app.browser.keys(keys)

const sha = (path: string) => createHash('sha256').update(readFileSync(path)).digest('hex')

beforeAll(async () => {
  app = await startApp()
  dir = join(app.home, 'Pictures', 'keys')
  files = makePhotos(dir, [
    { name: 'k1.jpg', width: 800, height: 600, tags: ['-Make=TestCam', '-Model=Keys One', '-ImageDescription=Before'] },
    { name: 'k2.jpg', width: 600, height: 400 },
    { name: 'k3.jpg', width: 500, height: 300 },
  ])
  mkdirSync(SCREENS, { recursive: true })
})

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('keys', () => {
  it('ArrowRight and ArrowLeft step through the folder and stop at either end', async () => {
    await openAt(0)
    await press('ArrowLeft')
    expect((await view()).index).toBe(0)
    const steps: number[] = []
    for (let i = 0; i < 3; i++) {
      await press('ArrowRight')
      const target = Math.min(i + 1, 2)
      steps.push((await until((v) => v.index === target, `index ${target}`)).index)
    }
    expect(steps).toEqual([1, 2, 2])
    expect((await until((v) => v.counter === '3 / 3', 'the counter at the last image')).index).toBe(2)
    await press('ArrowLeft')
    await press('ArrowLeft')
    await press('ArrowLeft')
    const back = await until((v) => v.index === 0, 'the first image')
    expect(back.counter).toBe('1 / 3')
  })

  it('+, -, 0, Ctrl+0 and A change the zoom and the fit mode', async () => {
    await openAt(0)
    await press('a')
    const fitted = await until((v) => v.fitMode, 'fit mode')
    expect(fitted.active).toContain('activateFitMode')
    await press('+')
    const larger = await until((v) => v.zoom > fitted.zoom, 'zoom in')
    // Zooming leaves the mode alone; the toolbar shows the new percentage.
    expect(larger.fitMode).toBe(true)
    expect(larger.zoomText).toBe(`${Math.round(larger.zoom * 100)}%`)
    await press('-')
    const smaller = await until((v) => v.zoom < larger.zoom, 'zoom out')
    await press('0')
    const actual = await until((v) => v.zoom === 1, '1:1')
    expect(actual).toMatchObject({ fitMode: false, zoomText: '100%' })
    expect(actual.active).toContain('zoomReset')
    expect(actual.active).not.toContain('activateFitMode')
    await press('Control', '0')
    const refit = await until((v) => v.fitMode, 'fit mode again')
    expect(refit.zoom).toBeCloseTo(fitted.zoom, 6)
    expect(refit.active).toContain('activateFitMode')
    await press('0')
    await until((v) => v.zoom === 1, '1:1 again')
    await press('a')
    expect((await until((v) => v.fitMode, 'A fits')).zoom).toBeCloseTo(fitted.zoom, 6)
    expect(smaller.zoom).toBeLessThan(larger.zoom)
  })

  it.each([
    ['f', 'toggleFullscreen'],
    ['i', 'toggleInfo'],
    ['m', 'toggleThumbnails'],
    ['t', 'toggleFileTree'],
  ])('%s switches the state that the toolbar button %s shows, and back', async (key, control) => {
    await openAt(0)
    const before = (await view()).active.includes(control)
    await press(key)
    await until((v) => v.active.includes(control) !== before, `${key} on`)
    await press(key)
    await until((v) => v.active.includes(control) === before, `${key} off`)
  })

  it('F pressed twice in a row leaves the window as it was, also when the second switch overtakes the first', async () => {
    await openAt(0)
    await press('f')
    await press('f')
    // The two switches sent at once: the second leaves before the window manager has answered
    // the first.
    await app.run(`
      const first = bridge.service('window:set_fullscreen', { fullscreen: true })
      await bridge.service('window:set_fullscreen', { fullscreen: false })
      await first`)
    // Past the longest wait of a switch for the window manager (2 s): a late answer would show
    // only after that time, so the time itself is what is checked.
    await sleep(2500)
    expect((await view()).fullscreen).toBe(false)
    expect(await app.service('window:is_fullscreen')).toBe(false)
  })

  it('L rotates the file, Ctrl+Z puts it back, Ctrl+Shift+Z rotates it again', async () => {
    const path = files[1]
    const original = sha(path)
    await openAt(1)
    await press('l')
    await poll(async () => pixelSize(path), ([w, h]) => w === 400 && h === 600, 'the rotated file')
    await until((v) => v.natural[0] === 400 && v.natural[1] === 600, 'the rotated picture')
    const rotated = sha(path)
    await poll(() => onRoot<boolean>(`return !document.querySelector('[data-control="undo"]').disabled`), (b) => b, 'undo enabled')
    await press('Control', 'z')
    await poll(async () => sha(path), (s) => s === original, 'the original file back')
    await until((v) => v.natural[0] === 600 && v.natural[1] === 400, 'the original picture')
    await poll(() => onRoot<boolean>(`return !document.querySelector('[data-control="redo"]').disabled`), (b) => b, 'redo enabled')
    await press('Control', 'Shift', 'z')
    await poll(async () => pixelSize(path), ([w, h]) => w === 400 && h === 600, 'the file rotated again')
    expect(sha(path)).toBe(rotated)
    await until((v) => v.natural[0] === 400 && v.natural[1] === 600, 'the picture rotated again')
  })

  it('E opens the metadata form; a changed description is written to the file and shown after the reload', async () => {
    const path = files[0]
    await openAt(0)
    if (!(await view()).infoOpen) await press('i')
    await until((v) => v.infoOpen, 'the panel')
    await press('e')
    await until((v) => v.form, 'the form')
    const field = app.browser.$('.exif-form [data-field="description"]')
    expect(await field.getValue()).toBe('Before')
    await saveElementScreenshot(app, '.info-panel', join(SCREENS, 'info-form.png'))
    await field.click()
    await field.clearValue()
    await field.setValue('Harbour at dusk')
    await app.browser.$('.exif-form [data-control="exifApply"]').click()
    await until((v) => !v.form, 'the form closed')
    await poll(async () => readTag(path, 'ImageDescription'), (d) => d === 'Harbour at dusk', 'the description in the file')
    expect(readTag(path, 'Make')).toBe('TestCam')
    // The reloaded picture's metadata fills the form at its next opening.
    await poll(
      () => onRoot<string | undefined>(`return root.viewer.loader.exifData.value.ImageDescription?.description`),
      (d) => d === 'Harbour at dusk',
      'the reloaded metadata',
    )
    await press('e')
    await until((v) => v.form, 'the form again')
    expect(await app.browser.$('.exif-form [data-field="description"]').getValue()).toBe('Harbour at dusk')
    await press('Escape')
    await until((v) => !v.form, 'Escape closes the form')
    await app.browser.$('.info-panel [data-control="editExif"]').click()
    await until((v) => v.form, 'the pencil opens the form')
    await app.browser.$('.exif-form [data-control="cancel"]').click()
    await until((v) => !v.form, 'Cancel closes the form')
  })
})

describe('slideshow', () => {
  it('S starts a show that advances and wraps, Space pauses it, Escape stops it', async () => {
    await app.run(`localStorage.setItem('yarvo-slideshowDelay', '1000')`)
    await app.browser.refresh()
    await poll(() => app.run<boolean>(`return !!window.__yarvo_driver?.root`), (b) => b, 'the page again')
    await openAt(1)
    await press('s')
    await until((v) => v.slideshow && v.active.includes('toggleSlideshow'), 'the show running')
    await until((v) => v.index === 2, 'the show advanced')
    await until((v) => v.index === 0, 'the show wrapped to the first image')
    await press(' ')
    const paused = await poll(
      () => onRoot<string>(`return document.querySelector('.slideshow-overlay .slideshow-btn')?.getAttribute('title') ?? ''`),
      (title) => title === 'Resume (Space)',
      'the pause',
    )
    expect(paused).toBe('Resume (Space)')
    const at = (await view()).index
    // Two full delays without a step: the time itself is what is checked.
    await sleep(2500)
    expect((await view()).index).toBe(at)
    expect((await view()).slideshow).toBe(true)
    await press('Escape')
    const stopped = await until((v) => !v.slideshow, 'the show stopped')
    expect(stopped.active).not.toContain('toggleSlideshow')
    // More than one delay of the stopped show: the time itself is what is checked.
    await sleep(1500)
    expect((await view()).index).toBe(at)
  })
})

describe('toolbar', () => {
  it('opens the More actions menu and closes it by a click outside', async () => {
    await openAt(0)
    await app.browser.$('[data-control="moreActions"]').click()
    await until((v) => v.menu, 'the menu open')
    const items = await onRoot<string[]>(`return [...document.querySelectorAll('.more-menu .more-item')].map((b) => b.textContent.trim())`)
    expect(items).toEqual(['Flip horizontal (H)', 'Flip vertical (V)', 'Crop (C)', 'Adjustments (J)', 'Filters (W)', 'Restore original'])
    await app.browser.saveScreenshot(join(SCREENS, 'window-menu.png'))
    await app.browser.$('.image-wrapper').click()
    await until((v) => !v.menu, 'the menu closed')
    await saveElementScreenshot(app, '.toolbar', join(SCREENS, 'toolbar.png'))
  })
})

// The viewer stage on the real program: a folder opens on its first image, fitted; moves; the strip
// fills from the cache files the core and the page wrote; HEIC renditions; the histogram; zoom
// limits; full screen. Every test opens the folder it needs, so that none depends on another.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { pathHash } from '../web/src/lib/imageNames'
import { readStamp } from '../web/src/lib/jpegStamp'
import { rawLikeTiff } from './formatFixtures'
import { onRoot, removeHome, sleep, startApp, type App } from './harness'

function sh(cmd: string, args: string[], cwd: string) {
  execFileSync(cmd, args, { cwd, stdio: 'ignore' })
}

/**
 * Fixtures, made here: a JPEG with EXIF, a PNG with alpha, a HEIC, a JPEG turned by EXIF, a file
 * named .heic that is none, a RAW-like file with a preview. Answers the paths that get thumbnails.
 */
export function makeFixtures(dir: string) {
  mkdirSync(dir, { recursive: true })
  const v = (name: string) => join(dir, name)
  sh('vips', ['gaussnoise', v('n.v'), '800', '600', '--mean', '128', '--sigma', '40'], dir)
  sh('vips', ['bandjoin', `${v('n.v')} ${v('n.v')} ${v('n.v')}`, v('rgb.v')], dir)
  sh('vips', ['cast', v('rgb.v'), v('a1.jpg'), 'uchar'], dir)
  sh('exiftool', ['-overwrite_original', '-Make=TestCam', '-Model=E2E One', '-ISO=200', v('a1.jpg')], dir)
  sh('vips', ['bandjoin', `${v('n.v')} ${v('n.v')} ${v('n.v')} ${v('n.v')}`, v('rgba.v')], dir)
  sh('vips', ['crop', v('rgba.v'), v('crop.v'), '0', '0', '300', '200'], dir)
  sh('vips', ['cast', v('crop.v'), v('b2.png'), 'uchar'], dir)
  sh('vips', ['crop', v('rgb.v'), v('c.v'), '0', '0', '640', '480'], dir)
  sh('vips', ['cast', v('c.v'), v('c.jpg'), 'uchar'], dir)
  sh('heif-enc', ['-q', '70', '-o', v('c3.heic'), v('c.jpg')], dir)
  sh('vips', ['crop', v('rgb.v'), v('d.v'), '0', '0', '400', '200'], dir)
  sh('vips', ['cast', v('d.v'), v('d4.jpg'), 'uchar'], dir)
  sh('exiftool', ['-overwrite_original', '-Orientation#=6', v('d4.jpg')], dir)
  // Named .heic but no HEIC at all: it cannot be converted.
  writeFileSync(v('e5.heic'), 'not a heic file at all')
  sh('vips', ['crop', v('rgb.v'), v('f.v'), '0', '0', '320', '240'], dir)
  sh('vips', ['cast', v('f.v'), v('f.jpg'), 'uchar'], dir)
  writeFileSync(v('f6.nef'), rawLikeTiff(readFileSync(v('f.jpg'))))
  for (const f of ['n.v', 'rgb.v', 'rgba.v', 'crop.v', 'c.v', 'd.v', 'c.jpg', 'f.v', 'f.jpg']) execFileSync('rm', ['-f', v(f)])
  return ['a1.jpg', 'b2.png', 'c3.heic', 'd4.jpg', 'f6.nef'].map((name) => join(dir, name))
}

/** Runs a function body against the root component's exposed members (`root`). */

interface Shown {
  src: string | null
  natural: [number, number]
  zoom: number
  box: [number, number]
  stage: [number, number]
  index: number
}

function shown(app: App): Promise<Shown> {
  return onRoot<Shown>(app, `
    const img = document.querySelector('.main-image')
    const inner = document.querySelector('.image-inner')
    const stage = document.querySelector('.image-wrapper')
    return {
      src: img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null,
      natural: img ? [img.naturalWidth, img.naturalHeight] : [0, 0],
      zoom: root.viewer.zoomPan.zoom.value,
      box: inner ? [inner.getBoundingClientRect().width, inner.getBoundingClientRect().height] : [0, 0],
      stage: stage ? [stage.clientWidth, stage.clientHeight] : [0, 0],
      index: root.list.currentIndex.value,
    }`)
}

async function waitShown(app: App, test: (s: Shown) => boolean, what: string): Promise<Shown> {
  let last: Shown | undefined
  for (let i = 0; i < 150; i++) {
    last = await shown(app)
    const settled = Math.abs(last.box[0] - last.natural[0] * last.zoom) < 1
    if (last.src && settled && test(last)) return last
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`)
}

const fit = (s: Shown) => Math.min(s.stage[0] / s.natural[0], (s.stage[1] - 48) / s.natural[1])

let app: App
let setDir: string
let files: string[]
let cacheDir: string

beforeAll(async () => {
  app = await startApp()
  setDir = join(app.home, 'Pictures', 'set')
  files = makeFixtures(setDir)
  cacheDir = join(app.home, '.cache', 'com.yarvo.viewer', 'heic-cache')
  await onRoot(app, `root.viewer.zoomPan.activateFitMode()`)
})

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

/** Opens a folder and moves to an index; waits for that picture to be on the stage. */
async function openAt(dir: string, index: number, natural: [number, number]): Promise<Shown> {
  await onRoot(app, `await root.browser.loadFolder(args)`, dir)
  if (index > 0) await onRoot(app, `root.viewer.stage.goToIndex(${index})`)
  return waitShown(
    app,
    (x) => x.index === index && x.natural[0] === natural[0] && x.natural[1] === natural[1],
    `picture ${index} of ${dir}`,
  )
}

async function poll(test: () => boolean | Promise<boolean>, what: string) {
  for (let i = 0; i < 150; i++) {
    if (await test()) return
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}`)
}

/** Waits for the message shown in place of a picture; its text. */
async function messageShown(what: string): Promise<string> {
  let text = ''
  await poll(async () => {
    text = await onRoot<string>(app, `return document.querySelector('.image-message')?.textContent ?? ''`)
    return text !== ''
  }, what)
  return text
}

describe('the viewer stage', () => {
  it('opens a folder on its first image, fitted to the stage', async () => {
    await onRoot(app, `await root.browser.loadFolder(args)`, setDir)
    const s = await waitShown(app, (x) => x.natural[0] === 800 && Math.abs(x.zoom - fit(x)) < 1e-6, 'the first image fitted')
    expect(s.index).toBe(0)
    expect(s.natural).toEqual([800, 600])
    expect(s.box[0]).toBeCloseTo(800 * s.zoom, 0)
    await app.browser.saveScreenshot(join(app.home, 'first-image.png'))
    expect(statSync(join(app.home, 'first-image.png')).size).toBeGreaterThan(1000)
    const exif = await onRoot<{ make: string; size: number }>(
      app,
      `return { make: root.viewer.loader.exifData.value.Make?.description, size: root.viewer.loader.fileSize.value }`,
    )
    expect(exif).toEqual({ make: 'TestCam', size: statSync(files[0]).size })
  })

  it('moves to the next and previous images, never past either end', async () => {
    await openAt(setDir, 0, [800, 600])
    await onRoot(app, `root.viewer.stage.goToPrev()`)
    expect((await shown(app)).index).toBe(0)
    await app.browser.$('.image-wrapper').moveTo()
    await app.browser.$('.nav-next').click()
    const png = await waitShown(app, (x) => x.natural[0] === 300, 'the PNG')
    expect(png.natural).toEqual([300, 200])
    expect(png.index).toBe(1)
    await onRoot(app, `root.viewer.stage.goToIndex(3)`)
    // Orientation 6: the web view draws the 400 x 200 picture upright, 200 x 400.
    const turned = await waitShown(app, (x) => x.index === 3 && x.natural[0] === 200, 'the turned JPEG')
    expect(turned.natural).toEqual([200, 400])
    await onRoot(app, `root.viewer.stage.goToNext()`)
    // The next image: a HEIC file that cannot be converted shows a message, not a broken picture.
    expect(await messageShown('the message of the file that cannot be converted')).toMatch(/HEIC/)
    expect(await app.browser.$('.main-image').isExisting()).toBe(false)
    await onRoot(app, `root.viewer.stage.goToNext()`)
    // A RAW file is shown through its embedded preview.
    const raw = await waitShown(app, (x) => x.index === 5, 'the RAW preview')
    expect(raw.natural).toEqual([320, 240])
    expect(await app.browser.$('.nav-next').isExisting()).toBe(false)
    await onRoot(app, `root.viewer.stage.goToNext()`)
    expect((await shown(app)).index).toBe(5)
  })

  it('shows a HEIC image through its rendition and keeps the rendition in the cache', async () => {
    const s = await openAt(setDir, 2, [640, 480])
    expect(s.natural).toEqual([640, 480])
    await poll(() => existsSync(join(cacheDir, `${pathHash(files[2])}.jpg`)), 'the HEIC rendition file')
  })

  it('makes in the core the HEIC rendition the page makes: same size, same stamp, close pixels', async () => {
    await openAt(setDir, 2, [640, 480])
    const file = join(cacheDir, `${pathHash(files[2])}.jpg`)
    await poll(() => existsSync(file), 'the rendition made by the page')
    const pageMade = join(app.home, 'page-made.jpg')
    renameSync(file, pageMade)
    const length = await app.run<number>(
      `return (await bridge.service('image:heic_rendition', { path: args })).byteLength`, files[2])
    // The core answers first and then puts the same picture in the cache file.
    await poll(() => existsSync(file), 'the rendition made by the core')
    const coreMade = readFileSync(file)
    expect(length).toBe(coreMade.length)
    const size = (f: string) => ['width', 'height'].map((k) => execFileSync('vipsheader', ['-f', k, f]).toString().trim())
    expect(size(file)).toEqual(size(pageMade))
    expect(readStamp(new Uint8Array(coreMade))).toEqual(readStamp(new Uint8Array(readFileSync(pageMade))))
    // Two JPEG encoders differ most in fine detail (the fixture is noise), and two HEIF decoders
    // in their level conversion by about 2 of 255: the pictures are compared smoothed, the mean
    // shift apart from the rest.
    const v = (name: string) => join(app.home, name)
    const vipsNumber = (args: string[]) => Number(execFileSync('vips', args).toString())
    sh('vips', ['gaussblur', file, v('core.v'), '2'], app.home)
    sh('vips', ['gaussblur', pageMade, v('page.v'), '2'], app.home)
    sh('vips', ['subtract', v('core.v'), v('page.v'), v('diff.v')], app.home)
    const shift = vipsNumber(['avg', v('diff.v')])
    sh('vips', ['linear', v('diff.v'), v('rest.v'), '1', String(-shift)], app.home)
    sh('vips', ['abs', v('rest.v'), v('abs.v')], app.home)
    const rest = vipsNumber(['avg', v('abs.v')])
    console.log(`HEIC rendition: page ${statSync(pageMade).size} bytes, core ${coreMade.length} bytes; mean shift ${shift.toFixed(2)}, smoothed difference beside it ${rest.toFixed(2)}`)
    expect(Math.abs(shift)).toBeLessThan(3)
    expect(rest).toBeLessThan(1.5)
    // The rendition is kept: asked again, the core answers the same bytes.
    const again = await app.run<number>(
      `return (await bridge.service('image:heic_rendition', { path: args })).byteLength`, files[2])
    expect(again).toBe(coreMade.length)
    expect(readFileSync(file).equals(coreMade)).toBe(true)
  })

  it('shows the message for a HEIC whose picture data is cut short, and keeps no rendition of it', async () => {
    const dir = join(app.home, 'Pictures', 'cut')
    mkdirSync(dir, { recursive: true })
    const whole = join(dir, 'whole.heic')
    sh('heif-enc', ['-q', '70', '-o', whole, files[0]], dir)
    const bytes = readFileSync(whole)
    const data = bytes.indexOf('mdat') + 4
    const cut = join(dir, 'cut.heic')
    writeFileSync(cut, bytes.subarray(0, data + Math.floor((bytes.length - data) / 2)))
    execFileSync('rm', [whole])
    // Asked together, as the page asks them: the copy's refusal is the rendition's own.
    const refusals = await app.run<string[]>(`
      const ask = (p) => p.then(() => 'answered', (e) => String(e))
      return await Promise.all([
        ask(bridge.service('image:screen_copy', { path: args, width: 400, height: 300 })),
        ask(bridge.service('image:heic_rendition', { path: args })),
      ])`, cut)
    const refusal = refusals[1]
    expect(refusal.startsWith(`Cannot decode ${cut}: `)).toBe(true)
    expect(refusals[0]).toBe(refusal)
    await onRoot(app, `await root.browser.loadFolder(args)`, dir)
    expect(await messageShown('the message of the cut HEIC')).toMatch(/HEIC/)
    expect((await shown(app)).src).toBeNull()
    expect(existsSync(join(cacheDir, `${pathHash(cut)}.jpg`))).toBe(false)
  })

  it('answers the screen copy of a HEIC asked with its rendition, in either order, before any cache file', async () => {
    const dir = join(app.home, 'Pictures', 'copies')
    mkdirSync(dir, { recursive: true })
    sh('vips', ['gaussnoise', join(dir, 'n.v'), '1600', '1200'], dir)
    sh('vips', ['cast', join(dir, 'n.v'), join(dir, 'n.jpg'), 'uchar'], dir)
    const photos = ['copy-first.heic', 'rendition-first.heic'].map((name) => join(dir, name))
    for (const photo of photos) sh('heif-enc', ['-q', '70', '-o', photo, join(dir, 'n.jpg')], dir)
    execFileSync('rm', ['-f', join(dir, 'n.v'), join(dir, 'n.jpg')])
    for (const [i, photo] of photos.entries()) {
      expect(existsSync(join(cacheDir, `${pathHash(photo)}.jpg`))).toBe(false)
      const answers = await app.run<{ copy: number[]; copyBytes: number; rendition: number }>(`
        const copy = () => bridge.service('image:screen_copy', { path: args.photo, width: 400, height: 400 })
        const rendition = () => bridge.service('image:heic_rendition', { path: args.photo })
        const [c, r] = args.copyFirst ? await Promise.all([copy(), rendition()]) : (await Promise.all([rendition(), copy()])).reverse()
        const view = new DataView(c)
        return { copy: [0, 4, 8, 12].map((at) => view.getUint32(at)), copyBytes: c.byteLength - 16, rendition: r.byteLength }`,
        { photo, copyFirst: i === 0 })
      expect(answers.copy, photo).toEqual([1600, 1200, 400, 300])
      expect(answers.copyBytes, photo).toBeGreaterThan(0)
      await poll(() => existsSync(join(cacheDir, `${pathHash(photo)}.jpg`)), 'the rendition file')
      expect(statSync(join(cacheDir, `${pathHash(photo)}.jpg`)).size).toBe(answers.rendition)
    }
  })

  it('fills the strip with thumbnails from the files named by the path hash', async () => {
    await openAt(setDir, 0, [800, 600])
    await poll(
      async () =>
        (await onRoot<number>(app, `return document.querySelectorAll('.thumbnails-bar .thumb-img').length`)) ===
        files.length,
      'a thumbnail for every picture that has one',
    )
    const loaded = await onRoot<boolean[]>(app, `return [...document.querySelectorAll('.thumb-img')].map((i) => i.complete && i.naturalWidth > 0)`)
    expect(loaded).toEqual(files.map(() => true))
    for (const file of files) expect(existsSync(join(cacheDir, `thumb_v2_${pathHash(file)}.jpg`)), file).toBe(true)
  })

  it('never shows a cached rendition or thumbnail made from an older file of the same name', async () => {
    // A folder of its own: the files change under their names.
    const dir = join(app.home, 'Pictures', 'stale')
    const own = makeFixtures(dir)
    await openAt(dir, 2, [640, 480])
    const thumb = join(cacheDir, `thumb_v2_${pathHash(own[0])}.jpg`)
    await poll(() => existsSync(thumb) && existsSync(join(cacheDir, `${pathHash(own[2])}.jpg`)), 'the cache files')
    // A new HEIC of another size under the old name.
    sh('vips', ['gaussnoise', join(dir, 'g.v'), '320', '240'], dir)
    sh('vips', ['cast', join(dir, 'g.v'), join(dir, 'g.jpg'), 'uchar'], dir)
    sh('heif-enc', ['-q', '70', '-o', own[2], join(dir, 'g.jpg')], dir)
    execFileSync('rm', ['-f', join(dir, 'g.v'), join(dir, 'g.jpg')])
    const oldThumb = statSync(thumb).size
    // And a new first JPEG of another size, written after its thumbnail.
    await poll(() => Date.now() > statSync(thumb).mtimeMs + 20, 'a later modification time')
    sh('vips', ['gaussnoise', join(dir, 'h.v'), '500', '100'], dir)
    sh('vips', ['cast', join(dir, 'h.v'), own[0], 'uchar'], dir)
    execFileSync('rm', ['-f', join(dir, 'h.v')])
    await onRoot(app, `root.viewer.stage.goToIndex(1)`)
    await onRoot(app, `root.viewer.stage.goToIndex(2)`)
    await waitShown(app, (x) => x.index === 2 && x.natural[0] === 320, 'the new HEIC')
    await onRoot(app, `await root.viewer.thumbnails.loadThumbnails()`)
    expect(statSync(thumb).size).not.toBe(oldThumb)
    const size = await onRoot<[number, number]>(app, `
      const img = document.querySelectorAll('.thumb-img')[0]
      return [img.naturalWidth, img.naturalHeight]`)
    expect(size).toEqual([300, 60])
  })

  it('counts a grey level of exactly one half as the level above in the histogram', async () => {
    // Grayscale of (0, 41, 44) is 0.2126 x 0 + 0.7152 x 41 + 0.0722 x 44 = 32.5 exactly.
    const dir = join(app.home, 'Pictures', 'grey')
    mkdirSync(dir, { recursive: true })
    const png = join(dir, 'g.png')
    sh('vips', ['black', join(dir, 'k.v'), '4', '4', '--bands', '3'], dir)
    sh('vips', ['linear', join(dir, 'k.v'), join(dir, 'c.v'), '1 1 1', '0 41 44'], dir)
    sh('vips', ['cast', join(dir, 'c.v'), png, 'uchar'], dir)
    execFileSync('rm', ['-f', join(dir, 'k.v'), join(dir, 'c.v')])
    const answer = await app.invoke('filter_image', { path: png, filterType: 'grayscale', intensity: 100 })
    expect(answer).toEqual({ success: true, new_path: png, error: null })
    await openAt(dir, 0, [4, 4])
    let bins: number[][] = []
    await poll(async () => {
      bins = await onRoot<number[][]>(app, `
        const h = root.viewer.histogramData.value
        return h ? [[h.r[32], h.r[33]], [h.g[32], h.g[33]], [h.b[32], h.b[33]]] : []`)
      return bins.length === 3 && bins[0][1] > 0
    }, 'the histogram of the grey picture')
    expect(bins).toEqual([[0, 16], [0, 16], [0, 16]])
  })

  it('zooms in and out to the limits', async () => {
    await openAt(setDir, 0, [800, 600])
    const zooms = await onRoot<number[]>(app, `
      const zp = root.viewer.zoomPan
      for (let i = 0; i < 30; i++) zp.zoomIn()
      const high = zp.zoom.value
      for (let i = 0; i < 60; i++) zp.zoomOut()
      return [high, zp.zoom.value]`)
    expect(zooms).toEqual([10, 0.1])
    // The re-fit that follows a picture's load may still be due when the picture is already
    // drawn: when it has put the fitted zoom back, zoom out to the limit again.
    await poll(async () => {
      const zoom = await onRoot<number>(app, `
        const zp = root.viewer.zoomPan
        for (let i = 0; i < 60 && zp.zoom.value > 0.1; i++) zp.zoomOut()
        return zp.zoom.value`)
      const s = await shown(app)
      return zoom === 0.1 && s.zoom === 0.1 && Math.abs(s.box[0] - s.natural[0] * 0.1) < 1
    }, 'the picture drawn at the smallest zoom')
  })

  it('switches full screen on and off and fits the picture to the new stage', async () => {
    await openAt(setDir, 0, [800, 600])
    await onRoot(app, `root.viewer.zoomPan.applyFitMode()`)
    const before = await waitShown(app, (x) => Math.abs(x.zoom - fit(x)) < 1e-6, 'the windowed fit')
    await onRoot(app, `await root.viewer.zoomPan.toggleFullscreen()`)
    const full = await waitShown(app, (x) => x.stage[1] > before.stage[1] && Math.abs(x.zoom - fit(x)) < 1e-6, 'the full-screen fit')
    expect(full.zoom).toBeGreaterThan(before.zoom)
    expect(await onRoot(app, `return root.viewer.zoomPan.isFullscreen.value`)).toBe(true)
    await onRoot(app, `await root.viewer.zoomPan.toggleFullscreen()`)
    const back = await waitShown(app, (x) => x.stage[1] === before.stage[1] && Math.abs(x.zoom - fit(x)) < 1e-6, 'the windowed fit')
    expect(back.zoom).toBeCloseTo(before.zoom, 6)
  })
})

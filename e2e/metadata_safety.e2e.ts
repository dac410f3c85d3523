// "Strip all metadata" in the information panel never changes the picture: a camera-style TIFF
// (LZW strips, EXIF, GPS and XMP, a small preview as its first page and the full size after it)
// and a JPEG taken in portrait (stored landscape, Orientation 6) are shown on the stage the same
// before and after, the JPEG upright; screenshots of the stage are compared and kept for a look.
import { execFileSync } from 'node:child_process'
import { mkdirSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { en } from '../web/src/i18n/en'
import { onRoot, poll, removeHome, settledFrames, startApp, type App } from './harness'
import { readTag } from './photos'
import { saveElementScreenshot } from './screens'

const SCREENS = join(__dirname, '..', 'build', 'e2e-screens')
const IMAGE = '.image-inner:not(.leaving) .main-image'

let app: App
let dir: string

function vips(...args: string[]) {
  execFileSync('vips', args, { stdio: 'ignore' })
}

/** A colourful picture that looks different turned or mirrored: smooth noise with a white
 * square near its top-left corner. */
function picture(path: string, width: number, height: number, seed: number) {
  const noise = `${path}.noise.v`
  const scaled = `${path}.scaled.v`
  const marked = `${path}.marked.v`
  const parts = [0, 1, 2].map((band) => `${path}.${band}.v`)
  parts.forEach((part, band) =>
    vips('perlin', part, String(width), String(height), '--cell-size', String(20 + band * 7), '--seed', String(seed + band)),
  )
  vips('bandjoin', parts.join(' '), noise)
  vips('linear', noise, scaled, '110', '128')
  vips('cast', scaled, marked, 'uchar')
  vips('draw_rect', marked, '255', String(width >> 4), String(height >> 4), String(width >> 2), String(height >> 2), '--fill')
  vips('copy', marked, path)
  for (const f of [noise, scaled, marked, ...parts]) rmSync(f)
}

/** What the stage shows. */
interface Shown {
  path: string | null
  loaded: boolean
  box: [number, number]
  message: string
}

function shown(): Promise<Shown> {
  return onRoot<Shown>(app, `
    const img = document.querySelector(args)
    const swapping = document.querySelector('.image-inner.leaving') !== null
    const r = img ? img.getBoundingClientRect() : null
    return {
      path: root.viewer.loader.loadedPath.value,
      loaded: !!img && !swapping && img.complete && img.naturalWidth > 0,
      box: r ? [Math.round(r.width), Math.round(r.height)] : [0, 0],
      message: document.querySelector('.image-message')?.textContent ?? '',
    }`, IMAGE)
}

/**
 * A screenshot of the stage's picture once it is drawn: a decoded picture can reach the screen a
 * frame after it reports loaded, so a blank (uniform) shot is taken again.
 */
function shootDrawn(path: string) {
  return poll(
    async () => {
      await saveElementScreenshot(app, IMAGE, path)
      return Number(execFileSync('vips', ['deviate', path]).toString())
    },
    (deviation) => deviation > 1,
    `the picture drawn on the stage for ${path}`,
    50,
  )
}

/** Mean absolute difference of two screenshots of one size. */
function difference(a: string, b: string): number {
  const size = (f: string) => ['width', 'height'].map((k) => execFileSync('vipsheader', ['-f', k, f]).toString().trim())
  expect(size(b)).toEqual(size(a))
  const diff = `${a}.diff.v`
  const abs = `${a}.abs.v`
  vips('subtract', a, b, diff)
  vips('abs', diff, abs)
  const mean = Number(execFileSync('vips', ['avg', abs]).toString())
  rmSync(diff)
  rmSync(abs)
  return mean
}

beforeAll(async () => {
  app = await startApp()
  dir = join(app.home, 'Pictures', 'strip')
  mkdirSync(dir, { recursive: true })

  // The camera TIFF: a 160 × 120 preview first, the 640 × 480 picture second, in LZW strips.
  const preview = join(dir, '.preview.png')
  const full = join(dir, '.full.png')
  picture(preview, 160, 120, 1)
  picture(full, 640, 480, 1)
  const tiff = join(dir, 'camera.tif')
  execFileSync('convert', [preview, full, '-compress', 'LZW', '-define', 'tiff:rows-per-strip=16', tiff])
  rmSync(preview)
  rmSync(full)
  execFileSync('exiftool', ['-q', '-q', '-overwrite_original', '-IFD0:SubfileType#=1', '-IFD1:SubfileType#=0',
    '-Make=Nikon', '-Model=D850', '-DateTimeOriginal=2021:06:01 10:00:00', '-GPSLatitude=48.85',
    '-GPSLatitudeRef=N', '-GPSLongitude=2.29', '-GPSLongitudeRef=E', '-XMP-dc:Title=Quay', tiff])

  // The portrait photo: stored 360 × 240, shown a quarter turn clockwise.
  const jpeg = join(dir, 'portrait.jpg')
  picture(jpeg, 360, 240, 5)
  execFileSync('exiftool', ['-q', '-q', '-overwrite_original', '-Orientation#=6', '-Make=Canon',
    '-Artist=Someone', '-GPSLatitude=40.7', '-GPSLatitudeRef=N', jpeg])

  await onRoot(app, `await root.browser.loadFolder(args)`, dir)
}, 120_000)

afterAll(async () => {
  if (app) {
    await app.stop()
    removeHome(app.home)
  }
})

const cases = [
  { name: 'camera.tif', gone: 'Make', kept: [] as [string, string][] },
  { name: 'portrait.jpg', gone: 'Artist', kept: [['Orientation', '6']] as [string, string][] },
]

describe('Strip all metadata', () => {
  for (const c of cases) {
    it(`leaves ${c.name} showing the same picture, upright`, async () => {
      const path = join(dir, c.name)
      await onRoot(app, `
        const index = root.list.images.value.findIndex((i) => i.path === args)
        root.viewer.stage.goToIndex(index)`, path)
      const before = await poll(shown, (s) => s.path === path && s.loaded, `${c.name} on the stage`)
      if (c.name === 'portrait.jpg') expect(before.box[1]).toBeGreaterThan(before.box[0])
      const beforeShot = join(SCREENS, `strip-${c.name}-before.png`)
      await shootDrawn(beforeShot)

      // The information panel, its form, and the danger button.
      await app.browser.$('.toolbar [data-control="toggleInfo"]').click()
      await app.browser.$('.info-panel [data-control="editExif"]').waitForDisplayed({ timeout: 10_000 })
      await app.browser.keys(['e'])
      await app.browser.$('.exif-form [data-control="stripExif"]').waitForDisplayed({ timeout: 10_000 })
      // the panel slides open: click the button where it comes to rest
      await settledFrames(app)
      await app.browser.$('.exif-form [data-control="stripExif"]').click()
      await onRoot(app, `await root.editing.whenIdle()`)
      await app.browser.$('.exif-form').waitForExist({ reverse: true, timeout: 10_000 })
      await app.browser.$('.toolbar [data-control="toggleInfo"]').click()
      await poll(() => app.run<boolean>(`return !!document.querySelector('.info-panel.open')`), (open) => !open, 'the panel closed')

      // The file lost its metadata and kept what the picture needs.
      expect(readTag(path, c.gone)).toBe('')
      expect(readTag(path, 'GPSLatitude')).toBe('')
      for (const [tag, value] of c.kept) expect(readTag(path, tag, true)).toBe(value)

      const after = await poll(
        shown,
        (s) => (s.path === path && s.loaded && s.box.join() === before.box.join()) || s.message !== '',
        `${c.name} again at ${before.box.join(' x ')}`,
      )
      expect(after.message).not.toBe(en.imageLoadFailed)
      expect(after.box).toEqual(before.box)
      const afterShot = join(SCREENS, `strip-${c.name}-after.png`)
      await shootDrawn(afterShot)
      expect(difference(beforeShot, afterShot)).toBeLessThan(1)
    }, 120_000)
  }
})

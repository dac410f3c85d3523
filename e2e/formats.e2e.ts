// Every image extension the page lists reaches the screen on the real program: one small solid
// picture per extension is shown at its natural size with its own colour (read back from a
// screenshot), drawn from its bytes where the web view decodes them and from the core's rendition
// where it does not. An SVG draws as an image (no scripts, nothing loaded from outside); an empty
// or truncated file shows the loader's message, never an earlier picture.
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { en } from '../web/src/i18n/en'
import { pathHash } from '../web/src/lib/imageNames'
import { CORE_RENDITION_EXTENSIONS, mediaTypeOf } from '../web/src/lib/pictureTypes'
import { makeFormatFixtures, RAW_EXTENSIONS, type Fixture } from './formatFixtures'
import { onRoot, removeHome, sleep, startApp, type App } from './harness'

/** Screenshots a person looks at, kept beside the build. */
const SHOTS = join(__dirname, '..', 'build', 'e2e-screenshots')

interface Shown {
  path: string | null
  src: string | null
  /** The picture's natural size as the stage takes it (its zoom and crop map onto it). */
  natural: [number, number]
  /** The drawn box matches natural size × zoom. */
  settled: boolean
  /** Centre of the drawn picture in the window, CSS pixels. */
  centre: [number, number]
  message: string
}

function shown(app: App): Promise<Shown> {
  return onRoot<Shown>(app, `
    // The current picture; while the outgoing one is still drawn under it, nothing counts as shown.
    const img = document.querySelector('.image-inner:not(.leaving) .main-image')
    const swapping = document.querySelector('.image-inner.leaving') !== null
    const r = img ? img.getBoundingClientRect() : null
    return {
      path: root.viewer.loader.loadedPath.value,
      src: img && !swapping && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null,
      natural: img ? [root.viewer.imageSize.value.width, root.viewer.imageSize.value.height] : [0, 0],
      settled: !!r && Math.abs(r.width - root.viewer.imageSize.value.width * root.viewer.zoomPan.zoom.value) < 1,
      centre: r ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : [0, 0],
      message: document.querySelector('.image-message')?.textContent ?? '',
    }`)
}

async function until(app: App, test: (s: Shown) => boolean, what: string): Promise<Shown> {
  let last: Shown | undefined
  for (let i = 0; i < 200; i++) {
    last = await shown(app)
    if (test(last)) return last
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`)
}

async function showPath(app: App, path: string): Promise<void> {
  await onRoot(app, `
    const index = root.list.images.value.findIndex((i) => i.path === args)
    if (index < 0) throw new Error('not listed: ' + args)
    root.viewer.stage.goToIndex(index)`, path)
}

/** The colour at a window point, from a screenshot. */
async function pixelAt(app: App, [x, y]: [number, number], file: string): Promise<number[]> {
  // The swap is in the page's tree; let two frames pass so that it is on screen too.
  await app.run(`await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))`)
  await app.browser.saveScreenshot(file)
  return execFileSync('vips', ['getpoint', file, String(x), String(y)]).toString().trim().split(/\s+/).slice(0, 3).map(Number)
}

/**
 * The pixel once the screen shows the expected colour, or the last one sampled: under the web
 * driver WebKit may draw in software and hold a frame back well after the page's tree changed.
 */
async function settledPixel(app: App, at: [number, number], file: string, expected: number[], tolerance: number): Promise<number[]> {
  let pixel: number[] = []
  for (let i = 0; i < 20; i++) {
    pixel = await pixelAt(app, at, file)
    if (pixel.every((v, c) => Math.abs(v - expected[c]) <= tolerance)) break
    await sleep(150)
  }
  return pixel
}

/**
 * How far a drawn colour may be from the fixture's. HEIC is stored as lossy YUV (its encoder and
 * decoder may disagree on the conversion) and shown through a JPEG: its colours move further.
 */
function colourTolerance(f: Fixture): number {
  return ['heic', 'heif'].includes(f.extension) ? 16 : 4
}

let app: App
let dir: string
let fixtures: Fixture[]
let cacheDir: string

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true })
  app = await startApp()
  dir = join(app.home, 'Pictures', 'formats')
  fixtures = makeFormatFixtures(dir)
  cacheDir = join(app.home, '.cache', 'com.yarvo.viewer', 'heic-cache')
  await onRoot(app, `root.viewer.zoomPan.activateFitMode()`)
  await onRoot(app, `await root.browser.loadFolder(args)`, dir)
}, 240_000)

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('every listed format on screen', () => {
  it('knows which formats the web view draws from their own bytes', async () => {
    const drawn = await app.run<Record<string, number[] | string>>(`
      const out = {}
      for (const f of args) {
        const bytes = await bridge.invoke('read_file_bytes', { path: f.path })
        const url = URL.createObjectURL(new Blob([bytes], { type: f.type }))
        const img = new Image()
        img.src = url
        try {
          await img.decode()
          out[f.extension] = [img.naturalWidth, img.naturalHeight]
        } catch (e) {
          out[f.extension] = 'cannot draw'
        }
        URL.revokeObjectURL(url)
      }
      return out`, fixtures.filter((f) => !RAW_EXTENSIONS.includes(f.extension)).map((f) => ({ ...f, type: mediaTypeOf(f.path) })))
    console.log(`Drawn by the web view from the file's bytes: ${JSON.stringify(drawn)}`)
    const cannot = Object.keys(drawn).filter((e) => drawn[e] === 'cannot draw').sort()
    // HEIC has its own rendition path; everything else the web view cannot draw goes to the core.
    expect(cannot).toEqual([...CORE_RENDITION_EXTENSIONS, 'heic', 'heif'].sort())
    for (const f of fixtures) if (Array.isArray(drawn[f.extension])) expect(drawn[f.extension], f.extension).toEqual(f.size)
  })

  it('shows a picture of every extension at its natural size with its own colour', async () => {
    const rows: string[] = []
    const pixels: [Fixture, number[]][] = []
    for (const f of fixtures) {
      await showPath(app, f.path)
      const s = await until(app, (x) => x.path === f.path && x.src !== null && x.settled && x.natural[0] === f.size[0], f.extension)
      expect(s.natural, f.extension).toEqual(f.size)
      const shot = join(SHOTS, `format-${f.extension}.png`)
      const pixel = await settledPixel(app, s.centre, shot, f.colour, colourTolerance(f))
      rows.push(`${f.extension.padEnd(5)} ${s.natural.join('x').padEnd(8)} drawn ${pixel.join(',')} expected ${f.colour.join(',')}`)
      pixels.push([f, pixel])
    }
    console.log(rows.join('\n'))
    for (const [f, pixel] of pixels) {
      const tolerance = colourTolerance(f)
      for (let i = 0; i < 3; i++) expect(Math.abs(pixel[i] - f.colour[i]), `${f.extension} channel ${i}`).toBeLessThanOrEqual(tolerance)
    }
    copyFileSync(join(SHOTS, 'format-tiff.png'), join(SHOTS, 'tiff.png'))
    copyFileSync(join(SHOTS, 'format-svg.png'), join(SHOTS, 'svg.png'))
  })

  it('keeps the renditions in the cache: JPEG for 8-bit RGB, PNG for alpha and deep samples', async () => {
    const tiff = fixtures.find((f) => f.extension === 'tiff')!
    const tif = fixtures.find((f) => f.extension === 'tif')!
    for (const [f, ext] of [[tiff, 'jpg'], [tif, 'png']] as const) {
      await showPath(app, f.path)
      await until(app, (x) => x.path === f.path && x.src !== null, f.extension)
      const file = join(cacheDir, `${pathHash(f.path)}.${ext}`)
      expect(existsSync(file), file).toBe(true)
      const header = execFileSync('vipsheader', [file]).toString()
      expect(header).toContain(`${f.size[0]}x${f.size[1]}`)
      if (ext === 'png') expect(header).toMatch(/ushort, 4 bands/)
    }
    // The source is not touched by being shown.
    expect(statSync(tif.path).size).toBeGreaterThan(0)
  })

  it('shows a new rendition once the file changes under its name', async () => {
    const tiff = fixtures.find((f) => f.extension === 'tiff')!
    const other = fixtures.find((f) => f.extension === 'jpg')!
    await showPath(app, other.path)
    await until(app, (x) => x.path === other.path && x.src !== null, 'another picture')
    const work = join(app.home, 'work-new')
    mkdirSync(work, { recursive: true })
    execFileSync('vips', ['black', join(work, 'k.v'), '64', '48', '--bands', '3'])
    execFileSync('vips', ['cast', join(work, 'k.v'), tiff.path, 'uchar'])
    await showPath(app, tiff.path)
    const s = await until(app, (x) => x.path === tiff.path && x.src !== null, 'the changed TIFF')
    expect(s.natural).toEqual([64, 48])
  })

  it('draws an SVG as an image: its scripts do not run and nothing is loaded from outside', async () => {
    const red = join(app.home, 'red.png')
    execFileSync('vips', ['black', join(app.home, 'k.v'), '8', '8', '--bands', '3'])
    execFileSync('vips', ['linear', join(app.home, 'k.v'), join(app.home, 'r.v'), '1 1 1', '255 0 0'])
    execFileSync('vips', ['cast', join(app.home, 'r.v'), red, 'uchar'])
    const svgDir = join(app.home, 'Pictures', 'svg')
    mkdirSync(svgDir, { recursive: true })
    const path = join(svgDir, 'guarded.svg')
    writeFileSync(
      path,
      `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="100">
  <rect id="r" width="100%" height="100%" fill="rgb(40,120,200)"/>
  <image x="0" y="0" width="200" height="100" xlink:href="file://${red}"/>
  <image x="0" y="0" width="200" height="100" href="yarvo://localhost/index.html"/>
  <script>document.getElementById('r').setAttribute('fill', 'rgb(255,0,0)'); parent.__svgScriptRan = true</script>
</svg>\n`,
    )
    await onRoot(app, `await root.browser.loadFolder(args)`, svgDir)
    const s = await until(app, (x) => x.path === path && x.src !== null && x.settled && x.natural[0] === 200, 'the SVG')
    expect(s.natural).toEqual([200, 100])
    const pixel = await pixelAt(app, s.centre, join(SHOTS, 'svg-guarded.png'))
    expect(pixel).toEqual([40, 120, 200])
    expect(await app.run<boolean>(`return window.__svgScriptRan === true || window.parent.__svgScriptRan === true`)).toBe(false)
    await onRoot(app, `await root.browser.loadFolder(args)`, dir)
  })

  it('shows the message for an empty or truncated file, never the picture before it', async () => {
    const msgDir = join(app.home, 'Pictures', 'broken')
    mkdirSync(msgDir, { recursive: true })
    const good = join(msgDir, 'a-good.jpg')
    copyFileSync(fixtures[0].path, good)
    const whole = readFileSync(good)
    const cases = [
      { name: 'b-empty.jpg', bytes: Buffer.alloc(0) },
      // The header and tables, cut before the picture data.
      { name: 'c-header-only.jpg', bytes: whole.subarray(0, 200) },
      { name: 'd-half.png', bytes: readFileSync(fixtures[2].path).subarray(0, 60) },
      { name: 'e-empty.tif', bytes: Buffer.alloc(0) },
    ]
    for (const c of cases) writeFileSync(join(msgDir, c.name), c.bytes)
    await onRoot(app, `await root.browser.loadFolder(args)`, msgDir)
    for (const c of cases) {
      // From the good picture each time: the message must replace a picture on screen.
      await showPath(app, good)
      await until(app, (x) => x.path === good && x.src !== null, 'the good picture')
      const path = join(msgDir, c.name)
      await showPath(app, path)
      const s = await until(app, (x) => x.message !== '', `the message for ${c.name}`)
      expect(s.message, c.name).toBe(en.imageLoadFailed)
      expect(s.path, c.name).toBe(path)
      expect(await app.browser.$('.main-image').isExisting(), c.name).toBe(false)
      if (c.name === 'c-header-only.jpg') await app.browser.saveScreenshot(join(SHOTS, 'message.png'))
    }
  })
})

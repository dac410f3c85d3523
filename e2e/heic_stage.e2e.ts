// HEIC files on the stage of the real program: a folder with a damaged HEIC between two good
// ones, among JPEGs, stepped through with the arrow keys. Each file shows its own picture, or the
// message, and never the picture of another; the damaged file is not handed to the page's
// converter. Then R on the good HEIC after the damaged one writes that HEIC's own picture,
// turned, into its JPEG sibling. The stage is looked at in the
// program's own screenshots (kept in build/e2e-screens) and on the written file's pixels.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { onRoot as onRootOf, poll, removeHome, startApp, type App } from './harness'
import { pixelSize } from './photos'

const SCREENS = join(__dirname, '..', 'build', 'e2e-screens')
const HEIC_MESSAGE = 'This HEIC image could not be converted for display.'

type Colour = [number, number, number]

interface Picture {
  name: string
  width: number
  height: number
  colour: Colour
}

/** Flat colours, each with a white square in its top-left corner (to see which way it is turned). */
const PICTURES: Picture[] = [
  { name: 'a.jpg', width: 400, height: 300, colour: [200, 40, 40] },
  { name: 'b-good.heic', width: 480, height: 320, colour: [40, 170, 60] },
  { name: 'c-damaged.heic', width: 0, height: 0, colour: [0, 0, 0] },
  { name: 'd-good.heic', width: 360, height: 240, colour: [40, 60, 200] },
  { name: 'e.jpg', width: 300, height: 300, colour: [220, 200, 40] },
]
const CORNER = 60

let app: App
let dir: string

const onRoot = <T>(body: string, args?: unknown) => onRootOf<T>(app, body, args)

/** A JPEG of the picture; its HEIC when the name asks for one (heif-enc, from the JPEG). */
function makePicture(picture: Picture, path: string) {
  const jpeg = path.endsWith('.heic') ? `${path}.source.jpg` : path
  const [r, g, b] = picture.colour
  execFileSync('convert', [
    '-size', `${picture.width}x${picture.height}`, `xc:rgb(${r},${g},${b})`,
    '-fill', 'white', '-draw', `rectangle 0,0 ${CORNER - 1},${CORNER - 1}`,
    '-quality', '95', jpeg,
  ])
  if (jpeg === path) return
  execFileSync('heif-enc', ['-q', '90', '-o', path, jpeg], { stdio: 'ignore' })
  rmSync(jpeg)
}

/** The colour at (x, y) of an image file. */
function colourAt(path: string, x: number, y: number): Colour {
  const values = execFileSync('vips', ['getpoint', path, String(x), String(y)], { encoding: 'utf8' })
  return values.trim().split(/\s+/).slice(0, 3).map(Number) as Colour
}

const near = (a: Colour, b: Colour, tolerance = 16) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance)

interface Stage {
  index: number
  /** The list entry shown by the toolbar's name and counter. */
  path: string | null
  /** The file whose picture, size and metadata the loader has put on the stage. */
  loaded: string | null
  /** The stage's picture is drawn (loaded, with nothing leaving under it), at its natural size. */
  natural: [number, number] | null
  message: string
  /** The middle of the picture on the stage, in device pixels. */
  middle: [number, number]
}

function stage(): Promise<Stage> {
  return onRoot<Stage>(`
    const img = document.querySelector('.image-inner:not(.leaving) .main-image')
    const drawn = img && img.complete && img.naturalWidth > 0 && !document.querySelector('.image-inner.leaving')
    const box = (img ?? document.querySelector('.image-wrapper')).getBoundingClientRect()
    const s = window.devicePixelRatio
    return {
      index: root.list.currentIndex.value,
      path: root.list.currentImage.value?.path ?? null,
      loaded: root.viewer.loader.loadedPath.value,
      natural: drawn ? [Number(img.dataset.naturalWidth) || img.naturalWidth, Number(img.dataset.naturalHeight) || img.naturalHeight] : null,
      message: document.querySelector('.image-message')?.textContent.trim() ?? '',
      middle: [Math.round((box.left + box.width / 2) * s), Math.round((box.top + box.height / 2) * s)],
    }`)
}

/** The colour the window shows at a point, from the program's own screenshot (kept as `name`). */
async function screenColour(name: string, at: [number, number]): Promise<Colour> {
  const png = join(SCREENS, name)
  await app.browser.saveScreenshot(png)
  return colourAt(png, at[0], at[1])
}

/**
 * Waits until the stage shows the picture of `picture` (or the message, for the damaged file)
 * under that file's own name, and the window's screenshot shows its colour.
 */
async function expectOwnPicture(index: number, picture: Picture): Promise<Stage> {
  const path = join(dir, picture.name)
  if (picture.width === 0) {
    const s = await poll(stage, (x) => x.index === index && x.loaded === path && x.message !== '', `the message of ${picture.name}`)
    expect(s.message).toBe(HEIC_MESSAGE)
    expect(s.natural).toBeNull()
    await app.browser.saveScreenshot(join(SCREENS, `heic-stage-${index}-${picture.name}.png`))
    return s
  }
  const s = await poll(
    stage,
    (x) => x.index === index && x.loaded === path && x.natural?.[0] === picture.width && x.natural?.[1] === picture.height,
    `the picture of ${picture.name}`,
  )
  expect(s.path).toBe(path)
  expect(s.message).toBe('')
  const seen = await poll(
    () => screenColour(`heic-stage-${index}-${picture.name}.png`, s.middle),
    (c) => near(c, picture.colour),
    `the colour of ${picture.name} on the screen`,
    50,
  )
  console.log(`${picture.name}: middle of the stage ${seen.join(',')}, its own colour ${picture.colour.join(',')}`)
  return s
}

beforeAll(async () => {
  app = await startApp()
  dir = join(app.home, 'Pictures', 'heic-stage')
  mkdirSync(dir, { recursive: true })
  mkdirSync(SCREENS, { recursive: true })
  for (const picture of PICTURES) if (picture.width > 0) makePicture(picture, join(dir, picture.name))
  // The damaged HEIC: the first 499 bytes of a good one (its header, no picture data).
  const whole = join(app.home, 'whole.heic')
  makePicture({ name: 'whole.heic', width: 320, height: 240, colour: [120, 120, 120] }, whole)
  writeFileSync(join(dir, 'c-damaged.heic'), readFileSync(whole).subarray(0, 499))
  await onRoot(`root.viewer.zoomPan.activateFitMode()`)
}, 120_000)

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('HEIC files among others on the stage', () => {
  it('shows each file stepped to with the arrow keys with its own picture or the message, never another', async () => {
    await onRoot(`await root.browser.loadFolder(args)`, dir)
    await expectOwnPicture(0, PICTURES[0])
    for (let index = 1; index < PICTURES.length; index++) {
      await app.browser.keys(['ArrowRight'])
      await expectOwnPicture(index, PICTURES[index])
    }
    // And back over the damaged file: the message again, then the good HEIC before it.
    await app.browser.keys(['ArrowLeft'])
    await expectOwnPicture(3, PICTURES[3])
    await app.browser.keys(['ArrowLeft'])
    await expectOwnPicture(2, PICTURES[2])
    await app.browser.keys(['ArrowLeft'])
    await expectOwnPicture(1, PICTURES[1])
    // The core refused the damaged file for what it holds, and its bytes never went to the page's
    // converter (for its picture or its thumbnail): heic2any was not even loaded.
    expect(await onRoot<boolean>(`return window.__heic2any__worker !== undefined`)).toBe(false)
  })

  it('R on the good HEIC after the damaged one writes its own picture, turned, into its JPEG sibling', async () => {
    const heic = join(dir, 'd-good.heic')
    const sibling = join(dir, 'd-good.jpg')
    const heicBytes = readFileSync(heic)
    await onRoot(`await root.browser.loadFolder(args)`, dir)
    await expectOwnPicture(0, PICTURES[0])
    for (let index = 1; index <= 3; index++) {
      await app.browser.keys(['ArrowRight'])
      await expectOwnPicture(index, PICTURES[index])
    }
    await app.browser.keys(['r'])
    await poll(
      () => onRoot<string | null>(`return root.list.currentImage.value?.path ?? null`),
      (p) => p === sibling,
      'the list entry renamed to the JPEG sibling',
    )
    expect(existsSync(sibling)).toBe(true)
    expect(readFileSync(heic).equals(heicBytes)).toBe(true)
    // A quarter turn to the right: 360 x 240 becomes 240 x 360, the white corner now top-right.
    expect(pixelSize(sibling)).toEqual([240, 360])
    const own = PICTURES[3].colour
    expect(near(colourAt(sibling, 120, 180), own)).toBe(true)
    expect(near(colourAt(sibling, 240 - CORNER / 2, CORNER / 2), [255, 255, 255])).toBe(true)
    expect(near(colourAt(sibling, CORNER / 2, CORNER / 2), own)).toBe(true)
    // The stage shows the written JPEG.
    await expectOwnPicture(3, { name: 'd-good.jpg', width: 240, height: 360, colour: own })
  })
})

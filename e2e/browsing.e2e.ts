// Moving between photos on the real program: the stage keeps a picture on screen while the next
// one is read and decoded (screenshots taken meanwhile, and every animation frame sampled), a new
// picture's first frame is already fitted, the neighbours are read ahead and shown without a new
// read, and another folder drops them.
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { removeHome, startApp, type App } from './harness'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

let app: App
let dir: string
let other: string

/** Noise photos (every region of them far from a flat colour), of the given sizes. */
function photos(folder: string, sizes: [string, number, number][]) {
  mkdirSync(folder, { recursive: true })
  for (const [name, w, h] of sizes) {
    const noise = join(folder, `${name}.v`)
    execFileSync('vips', ['gaussnoise', noise, String(w), String(h), '--mean', '128', '--sigma', '60'])
    const rgb = join(folder, `${name}-rgb.v`)
    execFileSync('vips', ['bandjoin', `${noise} ${noise} ${noise}`, rgb])
    execFileSync('vips', ['cast', rgb, join(folder, `${name}.jpg[Q=90]`), 'uchar'])
    execFileSync('rm', ['-f', noise, rgb])
  }
}

function onRoot<T>(body: string, args?: unknown): Promise<T> {
  return app.run<T>(`const root = window.__yarvo_root; ${body}`, args)
}

async function poll<T>(get: () => Promise<T>, test: (v: T) => boolean, what: string): Promise<T> {
  let last: T | undefined
  for (let i = 0; i < 200; i++) {
    last = await get()
    if (test(last)) return last
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`)
}

/** The path of the picture on the stage once it is decoded and fitted, else null. */
const settledPath = () =>
  onRoot<string | null>(`
    const img = document.querySelector('.main-image')
    const inner = document.querySelector('.image-inner')
    if (!img || !img.complete || img.naturalWidth === 0 || !inner) return null
    const zoom = root.viewer.zoomPan.zoom.value
    if (Math.abs(inner.getBoundingClientRect().width - img.naturalWidth * zoom) > 1) return null
    return root.viewer.loader.loadedPath.value`)

async function showAt(folder: string, index: number, name: string) {
  await onRoot(`await root.browser.loadFolder(args)`, folder)
  if (index > 0) await onRoot(`root.viewer.stage.goToIndex(${index})`)
  await poll(settledPath, (p) => p === join(folder, name), name)
}

/** Standard deviation of the stage's middle in a screenshot: about 0 for a blank stage. */
function stageSpread(png: string): number {
  const crop = `${png}.v`
  execFileSync('vips', ['crop', png, crop, '700', '350', '200', '200'])
  const spread = Number(execFileSync('vips', ['deviate', crop]).toString())
  execFileSync('rm', ['-f', crop])
  return spread
}

beforeAll(async () => {
  app = await startApp()
  dir = join(app.home, 'Pictures', 'walk')
  other = join(app.home, 'Pictures', 'other')
  // A small landscape photo, then large ones of other shapes that take a while to read and decode.
  photos(dir, [
    ['a', 800, 500],
    ['b', 5000, 4000],
    ['c', 3000, 4500],
    ['d', 4800, 3200],
  ])
  photos(other, [['z', 640, 480]])
  await onRoot(`root.viewer.zoomPan.activateFitMode()`)
}, 120_000)

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('moving between photos', () => {
  it('keeps a picture on the stage while the next one is read and decoded, and fits the new one from its first frame', async () => {
    await showAt(dir, 0, 'a.jpg')
    // Every animation frame from the move on: the picture element, and whether its box is fitted.
    await onRoot(`
      window.__frames = []
      const stage = document.querySelector('.image-wrapper')
      const sample = () => {
        const img = document.querySelector('.main-image')
        const inner = document.querySelector('.image-inner')
        const w = img ? img.naturalWidth : 0
        const h = img ? img.naturalHeight : 0
        const fit = w > 0 ? Math.min(stage.clientWidth / w, (stage.clientHeight - 48) / h) : 0
        window.__frames.push({
          path: root.viewer.loader.loadedPath.value,
          drawn: !!img && img.complete && w > 0,
          natural: [w, h],
          fitted: !!inner && w > 0 && Math.abs(inner.getBoundingClientRect().width - w * fit) < 1.5,
        })
        if (window.__frames.length < 2000 && !window.__stopFrames) requestAnimationFrame(sample)
      }
      window.__stopFrames = false
      requestAnimationFrame(sample)
      // A jump to a photo that was not read ahead: it is read and decoded now.
      root.viewer.stage.goToIndex(2)`)
    const shots: number[] = []
    for (let i = 0; i < 40 && (await settledPath()) !== join(dir, 'c.jpg'); i++) {
      const png = join(app.home, `between-${i}.png`)
      await app.browser.saveScreenshot(png)
      shots.push(stageSpread(png))
    }
    await poll(settledPath, (p) => p === join(dir, 'c.jpg'), 'c.jpg')
    const frames = await onRoot<{ path: string; drawn: boolean; natural: [number, number]; fitted: boolean }[]>(`
      window.__stopFrames = true
      return window.__frames`)
    console.log(`stage spread in ${shots.length} screenshots while c.jpg loaded: ${shots.map((s) => s.toFixed(0)).join(' ')}`)
    expect(shots.length).toBeGreaterThan(0)
    for (const spread of shots) expect(spread).toBeGreaterThan(20)
    expect(frames.length).toBeGreaterThan(0)
    expect(frames.filter((f) => !f.drawn)).toEqual([])
    const ofNew = frames.filter((f) => f.path === join(dir, 'c.jpg'))
    expect(ofNew.length).toBeGreaterThan(0)
    expect(ofNew[0].natural).toEqual([3000, 4500])
    expect(ofNew.filter((f) => !f.fitted)).toEqual([])
  })

  it('reads the next and previous photo ahead and shows the next one without reading it again', async () => {
    await showAt(dir, 1, 'b.jpg')
    await poll(
      () => onRoot<string[]>(`return root.viewer.loader.readAheadPaths().sort()`),
      (paths) => paths.length === 2,
      'both neighbours read ahead',
    )
    expect(await onRoot<string[]>(`return root.viewer.loader.readAheadPaths().sort()`)).toEqual([
      join(dir, 'a.jpg'),
      join(dir, 'c.jpg'),
    ])
    const reads = await onRoot<string[]>(`
      const reads = []
      const plain = window.fetch
      window.fetch = (url, init) => {
        if (String(url).includes('read_file_bytes')) reads.push(String(url))
        return plain(url, init)
      }
      try {
        root.viewer.stage.goToNext()
        for (let i = 0; i < 100 && root.viewer.loader.loadedPath.value !== args; i++) await new Promise((r) => setTimeout(r, 20))
      } finally {
        window.fetch = plain
      }
      return reads`, join(dir, 'c.jpg'))
    expect(reads).toEqual([])
    await poll(settledPath, (p) => p === join(dir, 'c.jpg'), 'c.jpg')
  })

  it('drops what it read ahead when another folder opens', async () => {
    await showAt(dir, 1, 'b.jpg')
    await poll(
      () => onRoot<number>(`return root.viewer.loader.readAheadPaths().length`),
      (n) => n === 2,
      'both neighbours read ahead',
    )
    await showAt(other, 0, 'z.jpg')
    expect(await onRoot<string[]>(`return root.viewer.loader.readAheadPaths()`)).toEqual([])
  })

  it('counts the histogram of the new photo once it is shown', async () => {
    await showAt(dir, 0, 'a.jpg')
    const histogram = await poll(
      () => onRoot<number[] | null>(`const h = root.viewer.histogramData.value; return h ? h.r : null`),
      (r) => r !== null && r.reduce((a, b) => a + b, 0) === 512 * 320,
      'the histogram of a.jpg',
    )
    // Noise around 128: the middle bins hold the most.
    expect(histogram!.indexOf(Math.max(...histogram!))).toBeGreaterThan(60)
    expect(histogram!.indexOf(Math.max(...histogram!))).toBeLessThan(200)
  })
})

// Moving between photos on the real program: the stage keeps a picture on screen while the next
// one is read and decoded (screen crops taken meanwhile, and the stage sampled every few ms), a new
// picture's first frame is already fitted, the neighbours are read ahead and shown without a new
// read, and another folder drops them.
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { removeHome, startApp, sleep, poll, type App } from './harness'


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
  return app.run<T>(body, args)
}


/** The path of the picture on the stage once it is decoded and fitted, else null. */
const settledPath = () =>
  onRoot<string | null>(`
    const img = document.querySelector('.main-image')
    const inner = document.querySelector('.image-inner')
    if (!img || !img.complete || img.naturalWidth === 0 || !inner) return null
    const zoom = root.viewer.zoomPan.zoom.value
    // An element drawing a screen copy carries the photo's own size.
    const natural = Number(img.dataset.naturalWidth) || img.naturalWidth
    if (Math.abs(inner.getBoundingClientRect().width - natural * zoom) > 1) return null
    return root.viewer.loader.loadedPath.value`)

async function showAt(folder: string, index: number, name: string) {
  await onRoot(`await root.browser.loadFolder(args)`, folder)
  if (index > 0) await onRoot(`root.viewer.stage.goToIndex(${index})`)
  await poll(settledPath, (p) => p === join(folder, name), name)
}

/**
 * Standard deviation of the middle of the stage as the X screen shows it, in a crop kept for a
 * look: about 0 for a blank stage. Under a loaded virtual screen the window's pixels can lag the
 * page by seconds, so the figures are printed, and the page's own frames carry the assertions.
 */
async function stageSpread(png: string): Promise<number> {
  const at = await onRoot<number[]>(`
    const r = document.querySelector('.image-wrapper').getBoundingClientRect()
    return [screenX + r.left + r.width / 2 - 100, screenY + (outerHeight - innerHeight) + r.top + r.height / 2 - 100].map(Math.round)`)
  execFileSync('import', ['-window', 'root', '-crop', `200x200+${at[0]}+${at[1]}`, png])
  return Number(execFileSync('vips', ['deviate', png]).toString())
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
    await onRoot(`
      window.__frames = []
      const stage = document.querySelector('.image-wrapper')
      // Sampled every few ms (the driver's window may get no animation frames): what the stage holds: the pictures on the stage that have loaded, and
      // whether the current one's box is fitted to its own size.
      const sample = () => {
        const loaded = [...document.querySelectorAll('.main-image')].filter((i) => i.complete && i.naturalWidth > 0)
        const current = document.querySelector('.image-inner:not(.leaving)')
        const img = current && current.querySelector('.main-image')
        const w = img && img.naturalWidth > 0 ? Number(img.dataset.naturalWidth) || img.naturalWidth : 0
        const h = img && img.naturalHeight > 0 ? Number(img.dataset.naturalHeight) || img.naturalHeight : 0
        const fit = w > 0 ? Math.min(stage.clientWidth / w, (stage.clientHeight - 48) / h) : 0
        window.__frames.push({
          path: root.viewer.loader.loadedPath.value,
          drawn: loaded.length > 0,
          natural: [w, h],
          fitted: w > 0 && Math.abs(current.getBoundingClientRect().width - w * fit) < 1.5,
        })
        if (window.__frames.length < 5000 && !window.__stopFrames) setTimeout(sample, 5)
      }
      window.__stopFrames = false
      sample()
      // A jump to a photo that was not read ahead: it is read and decoded now.
      root.viewer.stage.goToIndex(2)`)
    // Screenshots from the move on, until the new photo is on the stage (the first one at once).
    const shots: number[] = []
    for (let i = 0; i < 40; i++) {
      const png = join(app.home, `between-${i}.png`)
      shots.push(await stageSpread(png))
      if ((await settledPath()) === join(dir, 'c.jpg')) break
    }
    await poll(settledPath, (p) => p === join(dir, 'c.jpg'), 'c.jpg')
    const frames = await onRoot<{ path: string; drawn: boolean; natural: [number, number]; fitted: boolean }[]>(`
      window.__stopFrames = true
      return window.__frames`)
    console.log(`stage spread in ${shots.length} screenshots while c.jpg loaded: ${shots.map((s) => s.toFixed(0)).join(' ')}`)
    console.log(`${frames.length} samples, ${frames.filter((f) => f.path === join(dir, 'a.jpg')).length} of them before c.jpg took the stage`)
    expect(shots.length).toBeGreaterThan(0)
    expect(frames.length).toBeGreaterThan(0)
    // Every frame holds a loaded picture: a.jpg until c.jpg has loaded over it.
    expect(frames.filter((f) => !f.drawn)).toEqual([])
    // Once c.jpg's own picture is drawn, its box is fitted from that first frame on.
    const ofNew = frames.filter((f) => f.path === join(dir, 'c.jpg') && f.natural[0] > 0)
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
        // The photo's own read (the move then reads the photo after it ahead, which is fine).
        if (String(url).includes('read_file_bytes') && String(init && init.body).includes(args)) reads.push(String(url))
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

  it('ends on the photo asked for last when quick moves overtake each other, drawn from its own copy', async () => {
    await showAt(dir, 0, 'a.jpg')
    await poll(
      () => onRoot<string[]>(`return root.viewer.loader.readAheadPaths()`),
      (paths) => paths.length === 1,
      'the next photo read ahead',
    )
    // Three moves at once: b was read ahead, c and d were not.
    await onRoot(`for (let i = 0; i < 3; i++) root.viewer.stage.goToNext()`)
    await poll(settledPath, (p) => p === join(dir, 'd.jpg'), 'd.jpg')
    const shown = await onRoot<{ path: string; layers: number; src: string | null; copy: string | null; handed: boolean; natural: number[] }>(`
      const loader = root.viewer.loader
      const img = document.querySelector('.image-inner:not(.leaving) .main-image')
      return {
        path: loader.loadedPath.value,
        layers: document.querySelectorAll('.image-inner').length,
        src: img.getAttribute('src'),
        copy: loader.copySrc.value,
        handed: img === loader.stagePicture.value,
        natural: [Number(img.dataset.naturalWidth), Number(img.dataset.naturalHeight)],
      }`)
    expect(shown).toEqual({
      path: join(dir, 'd.jpg'),
      layers: 1,
      src: shown.copy,
      copy: shown.copy,
      handed: true,
      natural: [4800, 3200],
    })
    expect(await onRoot<number[]>(`const s = root.viewer.imageSize.value; return [s.width, s.height]`)).toEqual([4800, 3200])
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

describe('a photo much larger than the stage', () => {
  it('is drawn at fit from a stage-sized copy with its own size, and in full pixels at 100 %', async () => {
    // 24 MP of one-pixel columns, alternately black and white: any reduced copy is a flat grey.
    const folder = join(app.home, 'Pictures', 'large')
    mkdirSync(folder, { recursive: true })
    const xy = join(folder, 'xy.v')
    execFileSync('vips', ['xyz', xy, '6000', '4000'])
    execFileSync('vips', ['extract_band', xy, join(folder, 'x.v'), '0'])
    execFileSync('vips', ['remainder_const', join(folder, 'x.v'), join(folder, 'odd.v'), '2'])
    execFileSync('vips', ['linear', join(folder, 'odd.v'), join(folder, 'grey.v'), '255', '0', '--uchar'])
    const grey = join(folder, 'grey.v')
    execFileSync('vips', ['bandjoin', `${grey} ${grey} ${grey}`, join(folder, 'rgb.v')])
    execFileSync('vips', ['copy', join(folder, 'rgb.v'), join(folder, 'stripes.jpg[Q=98,subsample-mode=off]')])
    execFileSync('sh', ['-c', `rm -f ${folder}/*.v`])
    const path = join(folder, 'stripes.jpg')
    await showAt(folder, 0, 'stripes.jpg')

    // The element draws the copy, fitted to the window's stage; the size the viewer knows is the photo's.
    const atFit = await onRoot<{ drawn: number[]; carried: number[]; size: number[]; stage: number[]; zoom: number; src: string }>(`
      const img = document.querySelector('.image-inner:not(.leaving) .main-image')
      const stage = document.querySelector('.image-wrapper')
      const size = root.viewer.imageSize.value
      return {
        drawn: [img.naturalWidth, img.naturalHeight],
        carried: [Number(img.dataset.naturalWidth), Number(img.dataset.naturalHeight)],
        size: [size.width, size.height],
        stage: [innerWidth * devicePixelRatio, (innerHeight - 48) * devicePixelRatio],
        zoom: root.viewer.zoomPan.zoom.value,
        src: img.getAttribute('src'),
      }`)

    expect(atFit.size).toEqual([6000, 4000])
    expect(atFit.carried).toEqual([6000, 4000])
    expect(atFit.drawn[0]).toBeLessThan(6000)
    expect(atFit.drawn[0]).toBeLessThanOrEqual(Math.ceil(atFit.stage[0]))
    expect(atFit.drawn[1]).toBeLessThanOrEqual(Math.ceil(atFit.stage[1]))
    expect(atFit.drawn[0] + 1).toBeGreaterThanOrEqual(6000 * atFit.zoom * (await onRoot<number>('return devicePixelRatio')))
    // The info panel gives the photo's own size.
    await onRoot(`if (!document.querySelector('.info-panel.open')) document.querySelector('[data-control=toggleInfo]').click()`)
    await poll(
      () => onRoot<string>(`return document.querySelector('.info-panel')?.textContent ?? ''`),
      (text) => text.includes('6000 × 4000 px'),
      'the dimensions in the info panel',
    )
    await onRoot(`document.querySelector('[data-control=toggleInfo]').click()`)

    // At 100 % the whole picture takes the copy's place: its columns alternate again.
    await onRoot(`root.viewer.zoomPan.zoom.value = 1`)
    const columns = await poll(
      () =>
        onRoot<number[] | null>(`
          const img = document.querySelector('.image-inner:not(.leaving) .main-image')
          if (!img || !img.complete || img.naturalWidth !== 6000 || document.querySelector('.image-inner.leaving')) return null
          const canvas = document.createElement('canvas')
          canvas.width = 8
          canvas.height = 1
          const context = canvas.getContext('2d')
          context.drawImage(img, 3000, 2000, 8, 1, 0, 0, 8, 1)
          return [...context.getImageData(0, 0, 8, 1).data].filter((_, i) => i % 4 === 0)`),
      (values) => values !== null,
      'the whole picture at 100 %',
    )
    for (let i = 0; i < 8; i++) expect(Math.abs(columns![i] - (i % 2 ? 255 : 0))).toBeLessThan(40)
    expect(await onRoot<string>(`return root.viewer.loader.loadedPath.value`)).toBe(path)
    expect(await onRoot<number[]>(`const s = root.viewer.imageSize.value; return [s.width, s.height]`)).toEqual([6000, 4000])
  })
})


// Walk benchmark (not a test): a folder of 500 damaged or unusual files (truncated JPEGs, PNGs,
// GIFs, WebPs and HEICs, empty files, HEICs of noise, text under a picture's name, CMYK, float,
// multi-page and truncated TIFFs, a PNG that claims 30,000 x 30,000 pixels, a broken SVG, a RAW
// of noise), stepped through one after another with the right arrow key, each step waiting for
// the page to settle on its file. The web process' PSS and RSS (smaps_rollup) are read at the
// start, every 100 steps and at the end, with the object URLs the page holds.
// Run with `bench/run.sh <build-dir>`, or alone:
//   YARVO_BIN=$PWD/build/driven/yarvo-viewer YARVO_BENCH=1 ./e2e/run.sh ../bench/odd_walk.bench.e2e.ts
// ODD_STEPS=n walks n files only. ODD_LARGE=1 mixes in whole large photos (a 24 MP JPEG, a 12 MP
// progressive JPEG, a 16 MP PNG, a 12 MP WebP and TIFF, a 12 MP HEIC), each a fifth of the folder.
// ODD_FAST=1 walks as a held key does: the next key as soon as the page has drawn a frame after the
// last one, never waiting for the file to be shown (the walk then waits for the last file).
// Figures go to stdout and to build/bench-results/odd_walk.txt.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { cpus, loadavg } from 'node:os'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { countObjectUrls, programPid, pssByMapping, rollupOf, webProcesses } from './page_drive'
import { userDrawing } from './page_figures'

const COUNT = 500
const STEPS = Math.min(COUNT - 1, Number(process.env.ODD_STEPS ?? COUNT - 1))
const LARGE = !!process.env.ODD_LARGE
const FAST = !!process.env.ODD_FAST

const vips = (cwd: string, ...args: string[]) => execFileSync('vips', args, { cwd, stdio: 'ignore' })
const cut = (bytes: Buffer, share: number, shift: number) => bytes.subarray(0, Math.floor(bytes.length * share) + shift)

/** The kinds of file, each made from a 2400 x 1600 picture of noise; `i` makes each copy differ. */
function makeKinds(dir: string): [string, (i: number) => Buffer][] {
  vips(dir, 'perlin', 'p.v', '2400', '1600', '--cell-size', '64')
  vips(dir, 'linear', 'p.v', 'l.v', '120', '128')
  vips(dir, 'cast', 'l.v', 'g.v', 'uchar')
  vips(dir, 'bandjoin', 'g.v g.v g.v', 'rgb.v')
  vips(dir, 'copy', 'rgb.v', 'rgb2.v', '--interpretation', 'srgb')
  vips(dir, 'copy', 'rgb2.v', 'base.jpg[Q=85]')
  vips(dir, 'copy', 'rgb2.v', 'prog.jpg[Q=85,interlace]')
  vips(dir, 'copy', 'rgb2.v', 'base.png')
  vips(dir, 'gifsave', 'rgb2.v', 'base.gif')
  vips(dir, 'webpsave', 'rgb2.v', 'base.webp')
  vips(dir, 'heifsave', 'rgb2.v', 'base.heic', '--Q', '80')
  vips(dir, 'tiffsave', 'rgb2.v', 'base.tif', '--compression', 'lzw')
  vips(dir, 'icc_export', 'rgb2.v', 'cmyk.v', '--output-profile', 'cmyk')
  vips(dir, 'tiffsave', 'cmyk.v', 'cmyk.tif')
  vips(dir, 'cast', 'rgb2.v', 'f.v', 'float')
  vips(dir, 'tiffsave', 'f.v', 'float.tif')
  vips(dir, 'join', 'rgb2.v', 'rgb2.v', 'two.v', 'vertical')
  vips(dir, 'join', 'two.v', 'rgb2.v', 'pages.v', 'vertical')
  vips(dir, 'copy', 'pages.v', 'pages.tif[page-height=1600]')
  const read = (f: string) => readFileSync(join(dir, f))
  const large: [string, (i: number) => Buffer][] = []
  if (LARGE) {
    // Noise pictures of a photo's size; a copy differs from the next by its last bytes' neighbours.
    const photo = (w: number, h: number, name: string) => {
      vips(dir, 'perlin', `${name}.p.v`, String(w), String(h), '--cell-size', '48')
      vips(dir, 'linear', `${name}.p.v`, `${name}.l.v`, '120', '128')
      vips(dir, 'cast', `${name}.l.v`, `${name}.g.v`, 'uchar')
      vips(dir, 'bandjoin', `${name}.g.v ${name}.g.v ${name}.g.v`, `${name}.c.v`)
      vips(dir, 'copy', `${name}.c.v`, `${name}.v`, '--interpretation', 'srgb')
      return `${name}.v`
    }
    const p24 = photo(6000, 4000, 'p24')
    const p12 = photo(4000, 3000, 'p12')
    const p16 = photo(4896, 3264, 'p16')
    vips(dir, 'copy', p24, 'big24.jpg[Q=90]')
    vips(dir, 'copy', p12, 'big12.jpg[Q=90,interlace]')
    vips(dir, 'copy', p16, 'big16.png')
    vips(dir, 'webpsave', p12, 'big12.webp')
    vips(dir, 'tiffsave', p12, 'big12.tif', '--compression', 'lzw')
    vips(dir, 'heifsave', p12, 'big12.heic', '--Q', '80')
    for (const f of ['big24.jpg', 'big12.jpg', 'big16.png', 'big12.webp', 'big12.tif', 'big12.heic']) {
      const bytes = read(f)
      large.push([f.split('.')[1], () => bytes])
    }
  }
  const [jpg, prog, png, gif, webp, heic, tif, cmyk, float, pages] =
    ['base.jpg', 'prog.jpg', 'base.png', 'base.gif', 'base.webp', 'base.heic', 'base.tif', 'cmyk.tif', 'float.tif', 'pages.tif'].map(read)
  // A PNG whose header claims 30,000 x 30,000 pixels, followed by a little of a real one's data.
  const giant = Buffer.from(png.subarray(0, 64 * 1024))
  giant.writeUInt32BE(30000, 16)
  giant.writeUInt32BE(30000, 20)
  const noise = (n: number, i: number) => {
    const b = Buffer.alloc(n)
    for (let k = 0; k < n; k++) b[k] = (k * 2654435761 + i * 40503) >>> 24
    return b
  }
  const ftyp = Buffer.from('000000186674797068656963000000006d696631686569630000', 'hex')
  const odd: [string, (i: number) => Buffer][] = [
    ['jpg', (i) => cut(jpg, 0.4, i)],
    ['jpg', (i) => cut(prog, 0.5, i)],
    ['png', (i) => cut(png, 0.5, i)],
    ['gif', (i) => cut(gif, 0.5, i)],
    ['webp', (i) => cut(webp, 0.6, i)],
    ['heic', (i) => cut(heic, 0.3, i)],
    ['heic', (i) => Buffer.concat([ftyp, noise(200_000, i)])],
    ['jpg', () => Buffer.alloc(0)],
    ['png', () => Buffer.alloc(0)],
    ['heic', () => Buffer.alloc(0)],
    ['tif', () => Buffer.alloc(0)],
    ['jpg', (i) => Buffer.from(`not a picture ${i}\n`.repeat(200))],
    ['tif', () => cmyk],
    ['tif', () => float],
    ['tif', () => pages],
    ['tif', (i) => cut(tif, 0.5, i)],
    ['png', () => giant],
    ['svg', (i) => Buffer.from(`<svg xmlns="http://www.w3.org/2000/svg" width="2400" height="1600"><rect width="${i}`)],
    ['cr2', (i) => noise(300_000, i)],
    ['png', () => jpg],
  ]
  // One large photo after every four odd files.
  if (large.length === 0) return odd
  const mixed: [string, (i: number) => Buffer][] = []
  odd.forEach((kind, k) => {
    mixed.push(kind)
    if (k % 4 === 3) mixed.push(large[(k >> 2) % large.length])
  })
  return mixed
}

function makeFolder(home: string): string {
  const work = join(home, 'make')
  const dir = join(home, 'Pictures', 'odd')
  mkdirSync(work, { recursive: true })
  mkdirSync(dir, { recursive: true })
  const kinds = makeKinds(work)
  for (let i = 0; i < COUNT; i++) {
    const [ext, make] = kinds[i % kinds.length]
    writeFileSync(join(dir, `odd${String(i).padStart(3, '0')}.${ext}`), make(i))
  }
  return dir
}

/** Arms the wait for the page to settle on the file at `index` (read by `settled`). */
function expect(app: App, index: number) {
  return app.run(`
    const want = root.list.filteredImages.value[args.index]?.path
    const t0 = performance.now()
    window.__step = new Promise((resolve) => {
      const tick = () => {
        const loader = root.viewer.loader
        if (loader.loadedPath.value === want && loader.requestedPath.value === want) {
          return requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0))
        }
        if (performance.now() - t0 > 60000) return resolve(-1)
        requestAnimationFrame(tick)
      }
      tick()
    })`, { index })
}

/** The time from the key to the page settled on its file (-1: not within a minute). */
const settled = (app: App) => app.run<number>('return await window.__step')

it('memory while walking 500 damaged or unusual files', async () => {
  const { say, save } = benchReport('odd_walk')
  const home = makeHome()
  const app = await startApp({ home, env: userDrawing() })
  try {
    await app.browser.setTimeout({ script: 120_000 })
    const dir = makeFolder(home)
    await countObjectUrls(app)
    const pid = programPid(home)
    if (!pid) throw new Error('the program was not found')
    say(`${LARGE ? 'with large photos, ' : ''}${FAST ? 'walked as a held key' : 'each step waits for its file'}`)
    say(`machine load (1-minute average) at the start: ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`)
    const point = async (label: string) => {
      const web = webProcesses(pid).map(rollupOf)
      const sum = (k: 'pss' | 'rss') => web.reduce((s, r) => s + r[k], 0)
      const c = await app.run<{ urls: number; thumbs: number; imgs: number }>(`
        return { urls: window.__liveUrls.size, thumbs: Object.keys(root.viewer.thumbnails.thumbnails.value).length,
          imgs: document.images.length }`)
      say(`${label.padEnd(16)} web process PSS ${sum('pss').toFixed(0).padStart(5)} MB, RSS ${sum('rss').toFixed(0).padStart(5)} MB` +
        ` | object URLs ${c.urls}, thumbnails ${c.thumbs}, img elements ${c.imgs}`)
    }
    // The highest PSS seen, sampled twice a second through the whole walk.
    let peak = 0
    let peakWhere = ''
    const sampler = setInterval(() => {
      const web = webProcesses(pid)
      const now = web.map(rollupOf).reduce((s, r) => s + r.pss, 0)
      if (now <= peak) return
      peak = now
      peakWhere = web.map((p) => pssByMapping(p).slice(0, 4).map(([name, mb]) => `${name} ${mb.toFixed(0)} MB`).join(', ')).join(' / ')
    }, 500)
    await app.run(`void root.browser.loadFolder(args)`, dir)
    await app.browser.waitUntil(
      () => app.run<boolean>(`const l = root.viewer.loader; return l.loadedPath.value !== null && l.loadedPath.value === l.requestedPath.value`),
      { timeout: 60_000 },
    )
    await app.run(`document.activeElement?.blur()`)
    await point('0 steps')
    const times: number[] = []
    for (let i = 1; i <= STEPS; i++) {
      if (FAST) {
        await app.browser.keys(['ArrowRight'])
        await app.run(`await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))`)
      } else {
        await expect(app, i)
        await app.browser.keys(['ArrowRight'])
        times.push(await settled(app))
        if (times[times.length - 1] < 0) say(`step ${i} never settled`)
      }
      if (i % 100 === 0 || i === STEPS) await point(`${i} steps`)
    }
    if (FAST) {
      await expect(app, STEPS)
      times.push(await settled(app))
      say(`the last file settled ${times[0].toFixed(0)} ms after the walk's last key`)
    } else {
      say(`step to the next file settled: median ${median(times).toFixed(0)} ms, longest ${Math.max(...times).toFixed(0)} ms`)
    }
    await new Promise((r) => setTimeout(r, 10_000))
    await point('10 s later')
    clearInterval(sampler)
    say(`highest web process PSS seen during the walk: ${peak.toFixed(0)} MB (largest mappings then: ${peakWhere})`)
    say(`machine load (1-minute average) at the end: ${loadavg()[0].toFixed(1)}`)
  } finally {
    save()
    await app.stop()
    removeHome(home)
  }
}, 1_800_000)

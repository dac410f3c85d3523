// Walk benchmark (not a test): a folder of 500 damaged or unusual files (truncated JPEGs, PNGs,
// GIFs, WebPs and HEICs, empty files, HEICs of noise, text under a picture's name, CMYK, float,
// multi-page and truncated TIFFs, a PNG that claims 30,000 x 30,000 pixels, a broken SVG, a RAW
// of noise), stepped through one after another with the right arrow key, each step waiting for
// the page to settle on its file. The web process' PSS and RSS (smaps_rollup) are read at the
// start, every 100 steps and at the end, with the object URLs the page holds.
// Run with `bench/run.sh <build-dir>`, or alone:
//   YARVO_BIN=$PWD/build/driven/yarvo-viewer YARVO_BENCH=1 ./e2e/run.sh ../bench/odd_walk.bench.e2e.ts
// ODD_STEPS=n walks n files only. Figures go to stdout and to build/bench-results/odd_walk.txt.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { cpus, loadavg } from 'node:os'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { countObjectUrls, programPid, rollupOf, webProcesses } from './page_drive'
import { userDrawing } from './page_figures'

const COUNT = 500
const STEPS = Math.min(COUNT - 1, Number(process.env.ODD_STEPS ?? COUNT - 1))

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
  return [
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
    await app.run(`void root.browser.loadFolder(args)`, dir)
    await app.browser.waitUntil(
      () => app.run<boolean>(`const l = root.viewer.loader; return l.loadedPath.value !== null && l.loadedPath.value === l.requestedPath.value`),
      { timeout: 60_000 },
    )
    await app.run(`document.activeElement?.blur()`)
    await point('0 steps')
    const times: number[] = []
    for (let i = 1; i <= STEPS; i++) {
      await expect(app, i)
      await app.browser.keys(['ArrowRight'])
      times.push(await settled(app))
      if (times[times.length - 1] < 0) say(`step ${i} never settled`)
      if (i % 100 === 0 || i === STEPS) await point(`${i} steps`)
    }
    say(`step to the next file settled: median ${median(times).toFixed(0)} ms, longest ${Math.max(...times).toFixed(0)} ms`)
    await new Promise((r) => setTimeout(r, 10_000))
    await point('10 s later')
    say(`machine load (1-minute average) at the end: ${loadavg()[0].toFixed(1)}`)
  } finally {
    save()
    await app.stop()
    removeHome(home)
  }
}, 1_800_000)

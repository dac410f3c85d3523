// HEIC benchmark (not a test), quick enough to run alone: a 12 MP HEIC, one per folder, opened
// from the page and timed from the call to the picture decoded on the stage; first view (the
// rendition is made) and again (the rendition is read from the cache). The HEICs are those of
// bench/peers when HEIC_BENCH_DIR names their folder (<build>/bench-peers/heic), else made here.
// Each round starts the program with a fresh HOME. Figures go to stdout and to
// build/bench-results/heic.txt.
//   YARVO_BIN=$PWD/build/yarvo-viewer YARVO_BENCH=1 ./e2e/run.sh bench/heic.bench.e2e.ts
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'

const ROUNDS = Number(process.env.HEIC_BENCH_ROUNDS ?? 3)
const vips = (...args: string[]) => execFileSync('vips', args, { stdio: 'ignore' })

/** Three 12 MP HEICs: bench/peers' when given, else made from smooth noise. */
function heicSources(scratch: string): string[] {
  const given = process.env.HEIC_BENCH_DIR
  if (given && existsSync(given)) {
    return readdirSync(given).sort().map((d) => join(given, d, 'h.heic')).filter(existsSync)
  }
  const [p, l, j] = ['p', 'l', 'j'].map((k) => join(scratch, `${k}.v`))
  vips('perlin', p, '4000', '3000', '--cell-size', '64', '--seed', '42')
  vips('linear', p, l, '120', '128')
  vips('bandjoin', `${l} ${l} ${l}`, j)
  vips('cast', j, join(scratch, 'src.png'), 'uchar')
  return [0, 1, 2].map((i) => {
    const out = join(scratch, `h${i}.heic`)
    execFileSync('heif-enc', ['-q', String(78 + 2 * i), '-o', out, join(scratch, 'src.png')], { stdio: 'ignore' })
    return out
  })
}

/** Opens a folder from the page; the time from the call to its first picture decoded on the stage. */
function openAndTime(app: App, folder: string) {
  return app.run<number>(`
    const root = window.__yarvo_root
    const before = document.querySelector('.main-image')?.getAttribute('src') ?? null
    const t0 = performance.now()
    root.browser.loadFolder(args.folder)
    return await new Promise((resolve) => {
      const tick = () => {
        const now = performance.now() - t0
        const img = document.querySelector('.main-image')
        if (img && img.getAttribute('src') !== before && img.complete && img.naturalWidth > 0) return resolve(now)
        if (now > 120000) return resolve(-1)
        requestAnimationFrame(tick)
      }
      tick()
    })`, { folder })
}

it('HEIC figures', async () => {
  const report = benchReport('heic')
  const first: number[] = []
  const again: number[] = []
  for (let round = 0; round < ROUNDS; round++) {
    const home = makeHome()
    let app: App | undefined
    try {
      const sources = heicSources(home)
      const folders = sources.map((s, i) => {
        const folder = join(home, 'Pictures', `h${i}`)
        mkdirSync(folder, { recursive: true })
        copyFileSync(s, join(folder, 'h.heic'))
        return folder
      })
      app = await startApp({ home })
      await app.browser.setTimeout({ script: 300_000 })
      for (const folder of folders) first.push(await openAndTime(app, folder))
      for (const folder of folders) again.push(await openAndTime(app, folder))
    } finally {
      await app?.stop()
      removeHome(home)
    }
  }
  const runs = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(', ')
  report.say(`12 MP HEIC first view: median ${median(first).toFixed(0)} ms (runs: ${runs(first)})`)
  report.say(`12 MP HEIC from its rendition: median ${median(again).toFixed(0)} ms (runs: ${runs(again)})`)
  report.save()
}, 1_200_000)

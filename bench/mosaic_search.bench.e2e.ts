// Mosaic search benchmark (not a test): a folder of 5,000 small images shown as the mosaic, and a
// query typed into the search field key by key and taken back. Each keystroke is timed in the
// page from its key-down to the first frame drawn with the mosaic showing the narrowed list
// (every tile drawn is the right image at the right place, the counter says how many), and on to
// the first frame in which every tile in view also shows its decoded thumbnail. Measured twice:
// while the thumbnail pass still runs (from 100 thumbnails on), and once every thumbnail is in.
// MOSAIC_GAPS=1 prints what filled the page's main-thread gaps over 40 ms after each slow key
// (bench/gap_log.ts). Run with `bench/run.sh <build-dir>`, or alone:
//   YARVO_BIN=$PWD/build/driven/yarvo-viewer YARVO_BENCH=1 ./e2e/run.sh ../bench/mosaic_search.bench.e2e.ts
// Figures go to stdout and to build/bench-results/mosaic_search.txt.
import { cpus, loadavg } from 'node:os'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { recordFrames, reportFrames } from './gap_log'
import { imageName, manyImages, timedKeyStages, userDrawing } from './page_figures'

const COUNT = 5000
const BACKSPACE = '\uE003'
const GAPS = !!process.env.MOSAIC_GAPS

/** In the page: the mosaic shows the images whose names hold `query`, each tile in its place. */
const mosaicShows = (query: string) => `
  const query = ${JSON.stringify(query)}
  if (document.querySelector('.search-panel input')?.value !== query) return false
  const shown = window.__names.filter((n) => n.includes(query))
  const count = document.querySelector('.search-panel .search-count')?.textContent?.trim() ?? ''
  if (!count.startsWith(shown.length + ' /')) return false
  const tiles = document.querySelectorAll('.mosaic .mosaic-tile')
  if (tiles.length === 0) return false
  for (const tile of tiles) if (tile.title !== shown[Number(tile.dataset.index)]) return false
  return true`

/** In the page: every tile in the mosaic's view shows its decoded thumbnail. */
const picturesShown = `
  const view = document.querySelector('.mosaic')
  if (!view) return false
  const box = view.getBoundingClientRect()
  for (const tile of view.querySelectorAll('.mosaic-tile')) {
    const r = tile.getBoundingClientRect()
    if (r.bottom <= box.top || r.top >= box.bottom) continue
    const img = tile.querySelector('.thumb-img')
    if (!img || !img.complete || !(img.naturalWidth > 0)) return false
  }
  return true`

const thumbsLoaded = (app: App) =>
  app.run<number>(`return Object.keys(root.viewer.thumbnails.thumbnails.value).length`)

const spread = (xs: number[]) => {
  const ok = xs.filter((x) => x >= 0)
  if (ok.length === 0) return 'not reached'
  return `median ${median(ok).toFixed(0)} ms, max ${Math.max(...ok).toFixed(0)} ms` + (ok.length < xs.length ? ` (${xs.length - ok.length} not reached)` : '')
}

/** "img123" typed and taken back, key by key, twice; each key's two times. */
async function typeAndErase(app: App, say: (line: string) => void, label: string) {
  const keys: [string, string][] = []
  let query = ''
  for (const c of 'img123') keys.push([c, (query += c)])
  for (let i = 0; i < 6; i++) keys.push([BACKSPACE, (query = query.slice(0, -1))])
  const drawn: number[] = []
  const pictures: number[] = []
  const lines: string[] = []
  for (let round = 0; round < 2; round++) {
    for (const [key, q] of keys) {
      const [list, shown] = await timedKeyStages(app, key, [mosaicShows(q), picturesShown], 20_000)
      if (list < 0) throw new Error(`the mosaic never showed "${q}"`)
      drawn.push(list)
      pictures.push(shown)
      lines.push(`${JSON.stringify(q).padEnd(9)} ${list.toFixed(0).padStart(5)} ${shown < 0 ? '    -' : shown.toFixed(0).padStart(5)}`)
      if (GAPS) await reportFrames(app, `after the key to ${JSON.stringify(q)} (${list.toFixed(0)} ms)`, 40)
      // The pass may be waiting behind the key's load: one settled frame before the next key.
      await app.run(`await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)))`)
    }
  }
  say(`${label}: keystroke to the mosaic drawn with the narrowed list: ${spread(drawn)}`)
  say(`${label}: ... to every tile in view showing its thumbnail: ${spread(pictures)}`)
  say(`  per key (query, list drawn ms, thumbnails shown ms): ${lines.join(' | ')}`)
}

it('mosaic search figures', async () => {
  const report = benchReport('mosaic_search')
  const say = report.say
  const home = makeHome()
  const app = await startApp({ home, env: userDrawing() })
  await app.browser.setTimeout({ script: 600_000 })
  try {
    const dir = manyImages(home, COUNT)
    await app.run(`window.__names = args`, Array.from({ length: COUNT }, (_, i) => imageName(i)))

    say(`machine load (1-minute average) at the start: ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`)
    await app.run(`void root.browser.loadFolder(args)`, dir)
    await app.browser.waitUntil(async () => (await thumbsLoaded(app)) >= 100, { timeout: 300_000, interval: 250 })
    await app.browser.$('.main-image').click()
    await app.browser.keys(['g'])
    await app.browser.$('.mosaic-tile').waitForDisplayed({ timeout: 20_000 })
    await app.browser.keys(['Control', 'f'])
    await app.browser.waitUntil(
      () => app.run<boolean>(`return document.activeElement === document.querySelector('.search-panel input')`),
      { timeout: 10_000, timeoutMsg: 'the search field' },
    )
    if (GAPS) await recordFrames(app)
    await typeAndErase(app, say, `during the thumbnail pass (${await thumbsLoaded(app)} of ${COUNT} thumbnails at the start)`)

    await app.browser.waitUntil(async () => (await thumbsLoaded(app)) >= COUNT, { timeout: 900_000, interval: 1000 })
    await typeAndErase(app, say, `every thumbnail in`)
    say(`machine load (1-minute average) at the end: ${loadavg()[0].toFixed(1)}`)
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 1_800_000)

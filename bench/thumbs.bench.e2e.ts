// Thumbnail benchmark (not a test): the 500-photo folder of bench/peers (made by `make
// bench-peers` under <build>/bench-peers/photos), opened from the page with an empty cache and
// again with the cache filled, three times each. Times from the call to the first photo, to every
// tile in view decoded, and to all 500 thumbnails in the strip, with the page's longest
// main-thread gap. Figures go to stdout and to build/bench-results/thumbs.txt.
import { cpSync, existsSync } from 'node:fs'
import { cpus, loadavg } from 'node:os'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { openFolder, userDrawing, watchPage } from './page_figures'

const PHOTOS = process.env.THUMBS_PHOTOS ?? join(__dirname, '..', 'build', 'bench-peers', 'photos')
const RUNS = Number(process.env.THUMBS_RUNS ?? 3)

async function timedOpen(app: App, folder: string) {
  await app.browser.setTimeout({ script: 900_000 })
  await watchPage(app)
  await app.run(`Object.assign(window.__peersWatch, { gap: 0, over: 0, longTask: 0, longTasks: 0 })`)
  const figures = await openFolder(app, folder, 500, 120_000)
  const gap = await app.run<number>('return window.__peersWatch.gap')
  const afterFirst = figures.visible !== null && figures.first !== null ? figures.visible - figures.first : null
  return { ...figures, visibleAfterFirst: afterFirst, gap }
}

it.skipIf(!existsSync(PHOTOS))('thumbnail figures', async () => {
  const report = benchReport('thumbs')
  report.say(`machine load (1-minute average) at the start: ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`)
  report.say(`drawing policy: ${userDrawing().YARVO_DRAWING_POLICY ?? "WebKit's choice"}`)
  const rows: Record<string, number[]>[] = [{}, {}]
  const keep = (row: Record<string, number[]>, figures: Record<string, number | null>) => {
    for (const [key, value] of Object.entries(figures)) (row[key] ??= []).push(value ?? -1)
  }
  for (let run = 0; run < RUNS; run++) {
    const home = makeHome()
    const folder = join(home, 'Pictures', 'photos')
    cpSync(PHOTOS, folder, { recursive: true, preserveTimestamps: true })
    try {
      for (const row of rows) {
        const app = await startApp({ home, env: userDrawing() })
        try {
          keep(row, await timedOpen(app, folder))
        } finally {
          await app.stop()
        }
      }
    } finally {
      removeHome(home)
    }
  }
  rows.forEach((row, i) => {
    const cells = Object.entries(row).map(([k, xs]) => `${k} ${median(xs).toFixed(0)} (${xs.map((x) => x.toFixed(0)).join(', ')})`)
    report.say(`${i === 0 ? 'from scratch' : 'cached'}: ${cells.join('; ')}`)
  })
  report.save()
}, 1_500_000)

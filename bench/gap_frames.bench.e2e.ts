// What fills each of the page's main-thread gaps over 40 ms (GAP_LEAST) while a 500-photo folder
// opens (not a test; the recorder is bench/gap_log.ts). The folder is opened from scratch, then
// again in a new run (the start-up reopens it first, and the page opens it once more, as
// bench/peers does), then stepped through; the folder tree is opened and closed on the way.
// Run with YARVO_BENCH=1 PEERS_WORK=... YARVO_BIN=... ./e2e/run.sh bench/gap_frames.bench.e2e.ts
import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { browseAll } from './page_drive'
import { recordFrames as record, reportFrames } from './gap_log'
import { openFolder, userDrawing } from './page_figures'

const work = process.env.PEERS_WORK ?? join(__dirname, '..', 'build', 'bench-peers')
const least = Number(process.env.GAP_LEAST ?? 40)
const report = (app: App, title: string) => reportFrames(app, title, least)

it('records what runs in each gap while a 500-photo folder opens', async () => {
  const home = makeHome()
  const photos = join(work, 'photos')
  let app = await startApp({ home, env: userDrawing() })
  try {
    await app.browser.setTimeout({ script: 600_000 })
    await record(app)
    await new Promise((r) => setTimeout(r, 500))
    await report(app, 'before opening')
    const cold = await openFolder(app, photos, 500, 120_000)
    await report(app, `from scratch ${JSON.stringify(cold)}`)
    for (let run = 1; run <= Number(process.env.GAP_RUNS ?? 2); run++) {
      await app.stop()
      app = await startApp({ home, env: userDrawing() })
      await app.browser.setTimeout({ script: 600_000 })
      await record(app)
      // GAP_SETTLE=0 opens the folder again while the start-up still reopens it, as bench/peers does.
      await new Promise((r) => setTimeout(r, Number(process.env.GAP_SETTLE ?? 1500)))
      await report(app, 'start-up reopening')
      const warm = await openFolder(app, photos, 500, 120_000)
      await report(app, `cached ${run} ${JSON.stringify(warm)}`)
    }
    for (const folder of readdirSync(join(work, 'heic')).sort()) {
      const heic = await openFolder(app, join(work, 'heic', folder), 0, 120_000)
      await new Promise((r) => setTimeout(r, 1500))
      await report(app, `HEIC ${folder} ${JSON.stringify(heic)}`)
    }
    await openFolder(app, photos, 500, 120_000)
    await report(app, 'the photos again')
    // The folder tree opened (its rows are made then) and closed again.
    await app.browser.keys(['t'])
    await new Promise((r) => setTimeout(r, 1000))
    await report(app, 'tree opened')
    await app.browser.keys(['t'])
    await new Promise((r) => setTimeout(r, 500))
    await report(app, 'tree closed')
    await browseAll(app, 500)
    await report(app, 'browsing')
  } finally {
    await app.stop()
    removeHome(home)
  }
}, 900_000)

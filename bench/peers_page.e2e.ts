// The Yarvo-only figures of the side-by-side benchmark (bench/peers), read from the page through
// WebKitWebDriver: thumbnails of the 500-photo folder from scratch and from the cache, the 12 MP
// HEIC first view and from its rendition, next photo through the page's own call, a jump to a
// photo not read ahead (a click on its tile, timed on screen), stalls of the
// page's main thread and of the host's main loop, and the resident size after browsing all 500
// photos. Started by bench/peers (not part of the tests); writes its figures as JSON to $PEERS_OUT.
import { execFileSync } from 'node:child_process'
import { readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { browseAll, median, processPss, programPid, stepThrough } from './page_drive'
import { recordFrames, reportFrames } from './gap_log'
import { openFolder, stallWatch, userDrawing, watchPage, type Gap } from './page_figures'

const WORK = process.env.PEERS_WORK!
const PROBE = process.env.PEERS_PROBE!
const stalls = (app: App, phase: string) => stallWatch(app, PROBE, phase)
// PEERS_GAP_LOG=<ms> prints what ran in every page gap over that many ms, by step of the run, to
// page.log (the recording costs the page time of its own: not for the figures of the table).
const GAP_LOG = Number(process.env.PEERS_GAP_LOG ?? 0)
const watch = async (app: App) => {
  await watchPage(app)
  if (GAP_LOG > 0) await recordFrames(app)
}
const OUT = process.env.PEERS_OUT!
/** Each photo's mark for the screen probe, by its full path. */
const marks = new Map(
  readFileSync(join(WORK, 'marks'), 'utf8')
    .trim()
    .split('\n')
    .map((line) => line.split(' ') as [string, string]),
)

type Figures = Record<string, number | string | null>

it('Yarvo page figures', async () => {
  const fig: Figures = {}
  const worst = { pageGap: 0, pageLongTask: null as number | null, hostPing: 0, xPing: 0 }
  type Stalls = { pageGap: number; pageLongTask: number | null; pageGaps: Gap[]; hostPing: number | null; xPing: number | null }
  const gaps: Gap[] = []
  const note = async (s: Stalls, key: string) => {
    if (GAP_LOG > 0) await reportFrames(app, key, GAP_LOG)
    fig[`${key}_page_gap`] = s.pageGap
    gaps.push(...s.pageGaps)
    fig[`${key}_host_ping`] = s.hostPing
    worst.pageGap = Math.max(worst.pageGap, s.pageGap)
    worst.hostPing = Math.max(worst.hostPing, s.hostPing ?? 0)
    worst.xPing = Math.max(worst.xPing, s.xPing ?? 0)
    if (s.pageLongTask !== null) worst.pageLongTask = Math.max(worst.pageLongTask ?? 0, s.pageLongTask)
  }
  const photos = join(WORK, 'photos')
  const home = makeHome()
  let app = await startApp({ home, env: userDrawing() })
  try {
    await app.browser.setTimeout({ script: 900_000 })
    await watch(app)
    let end = await stalls(app, 'thumbs_cold')
    const cold = await openFolder(app, photos, 500, 240_000)
    await note(await end(), 'thumbs_cold')
    fig.thumbs_cold_first = cold.first
    fig.thumbs_cold_visible = cold.visible
    fig.thumbs_cold_all = cold.all
    fig.thumbs_cold_shown = cold.shown

    await app.stop()
    app = await startApp({ home, env: userDrawing() })
    await app.browser.setTimeout({ script: 900_000 })
    await watch(app)
    end = await stalls(app, 'thumbs_cached')
    const warm = await openFolder(app, photos, 500, 120_000)
    await note(await end(), 'thumbs_cached')
    fig.thumbs_cached_first = warm.first
    fig.thumbs_cached_visible = warm.visible
    fig.thumbs_cached_all = warm.all
    fig.thumbs_cached_visible_after_first =
      warm.visible !== null && warm.first !== null ? Math.max(0, warm.visible - warm.first) : null
    fig.thumbs_cached_shown = warm.shown

    // One HEIC per folder, so that no thumbnail pass converts it before it is shown.
    const heics = readdirSync(join(WORK, 'heic')).sort().map((d) => join(WORK, 'heic', d))
    end = await stalls(app, 'heic')
    const firstViews: number[] = []
    for (const folder of heics) firstViews.push((await openFolder(app, folder, 0, 120_000)).first ?? -1)
    const again: number[] = []
    for (const folder of heics) again.push((await openFolder(app, folder, 0, 120_000)).first ?? -1)
    await note(await end(), 'heic')
    fig.heic_first = median(firstViews)
    fig.heic_cached = median(again)

    // Next photo through the page's own call, at one step every 0.5 s.
    const big = join(WORK, 'big')
    const bigCount = readdirSync(big).length
    await openFolder(app, big, bigCount, 120_000)
    end = await stalls(app, 'next')
    fig.next_page_call = median(await stepThrough(app, 1, bigCount, 500))
    await note(await end(), 'next')

    // A jump to a 12 MP photo not read ahead (two or more places away): a click on its tile in
    // the strip, timed by the screen probe to the photo's pixels on screen.
    const jumps: number[] = []
    for (const index of [4, 10, 2, 8, 0, 6]) {
      await new Promise((r) => setTimeout(r, 700))
      const at = await app.run<number[] | null>(`
        const tile = document.querySelector('.thumbnails-track .thumb[data-index="' + args + '"]')
        if (!tile) return null
        const r = tile.getBoundingClientRect()
        return [screenX + r.left + r.width / 2, screenY + (outerHeight - innerHeight) + r.top + r.height / 2].map(Math.round)`, index)
      const mark = marks.get(join(big, `b${String(index).padStart(2, '0')}.jpg`))
      if (!at || !mark) continue
      const out = execFileSync(PROBE, ['show', mark, '--click', at.join(','), '--timeout', '3000']).toString().trim()
      jumps.push(out === 'timeout' ? -1 : Number(out))
    }
    fig.jump_click = median(jumps)

    // All 500 photos browsed, then the resident size of the program and its helpers.
    await openFolder(app, photos, 500, 120_000)
    end = await stalls(app, 'browse')
    const browse = await browseAll(app, 500)
    await note(await end(), 'browse')
    fig.browse_median = median(browse)
    const pid = programPid(home)
    const pss = pid ? processPss(pid) : null
    fig.memory_mb = pss?.total ?? null
    fig.memory_web_mb = pss?.web ?? null
    fig.memory_main_mb = pss?.main ?? null
  } finally {
    fig.page_gap = worst.pageGap
    fig.page_long_task = worst.pageLongTask
    fig.page_gaps_over_50 = gaps.length
    // By step of the run: how many gaps, the longest, and where the longest ones fell.
    const byPhase = new Map<string, Gap[]>()
    for (const g of gaps) byPhase.set(g.phase, [...(byPhase.get(g.phase) ?? []), g])
    fig.page_gap_list = [...byPhase]
      .map(([phase, list]) => {
        const worst = [...list].sort((a, b) => b.gap - a.gap).slice(0, 3)
        return `${phase}: ${list.length} (${worst.map((g) => `${g.gap} ms at +${g.at}`).join(', ')})`
      })
      .join('; ')
    fig.host_ping = worst.hostPing
    fig.x_ping = worst.xPing
    await app.stop()
    removeHome(home)
    writeFileSync(OUT, JSON.stringify(fig, null, 1))
  }
}, 1_500_000)

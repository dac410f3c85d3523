// The Yarvo-only figures of the side-by-side benchmark (bench/peers), read from the page through
// WebKitWebDriver: thumbnails of the 500-photo folder from scratch and from the cache, the 12 MP
// HEIC first view and from its rendition, next photo through the page's own call, stalls of the
// page's main thread and of the host's main loop, and the resident size after browsing all 500
// photos. Started by bench/peers (not part of the tests); writes its figures as JSON to $PEERS_OUT.
import { spawn } from 'node:child_process'
import { readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { median, openFolder, processPss, programPid, stepThrough } from './page_drive'

const WORK = process.env.PEERS_WORK!
const PROBE = process.env.PEERS_PROBE!
const OUT = process.env.PEERS_OUT!

type Figures = Record<string, number | string | null>

/** Watches the page's main thread: long tasks where WebKit reports them, and in any case the
 *  longest gap of a 10 ms interval timer (a gap is time the thread could not run anything). */
async function watchPage(app: App) {
  await app.run(`
    if (window.__peersWatch) return
    const w = { gap: 0, over: 0, longTask: 0, longTasks: 0,
      supported: (PerformanceObserver.supportedEntryTypes || []).includes('longtask') }
    if (w.supported) {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) { w.longTasks++; w.longTask = Math.max(w.longTask, e.duration) }
      }).observe({ type: 'longtask' })
    }
    let last = performance.now()
    setInterval(() => {
      const now = performance.now(), gap = now - last - 10
      if (gap > w.gap) w.gap = gap
      if (gap > 50) w.over++
      last = now
    }, 10)
    window.__peersWatch = w`)
}

/** Resets the page's stall figures and starts pinging the window's main loop; the returned
 *  function ends both and gives their figures. */
async function stalls(app: App) {
  await app.run(`Object.assign(window.__peersWatch, { gap: 0, over: 0, longTask: 0, longTasks: 0 })`)
  const ping = spawn(PROBE, ['ping', '--duration', '900000'], { stdio: ['ignore', 'pipe', 'inherit'] })
  let out = ''
  ping.stdout.on('data', (d) => (out += d.toString()))
  return async () => {
    const page = await app.run<{ gap: number; over: number; longTask: number; longTasks: number; supported: boolean }>(
      `return window.__peersWatch`)
    ping.kill('SIGTERM')
    await new Promise((r) => (ping.exitCode !== null ? r(null) : ping.once('exit', r)))
    const [hostWorst] = out.trim().split(/\s+/).map(Number)
    return { pageGap: page.gap, pageLongTask: page.supported ? page.longTask : null, hostPing: hostWorst ?? null }
  }
}

it('Yarvo page figures', async () => {
  const fig: Figures = {}
  const worst = { pageGap: 0, pageLongTask: null as number | null, hostPing: 0 }
  const note = (s: { pageGap: number; pageLongTask: number | null; hostPing: number | null }, key: string) => {
    fig[`${key}_page_gap`] = s.pageGap
    fig[`${key}_host_ping`] = s.hostPing
    worst.pageGap = Math.max(worst.pageGap, s.pageGap)
    worst.hostPing = Math.max(worst.hostPing, s.hostPing ?? 0)
    if (s.pageLongTask !== null) worst.pageLongTask = Math.max(worst.pageLongTask ?? 0, s.pageLongTask)
  }
  const photos = join(WORK, 'photos')
  const home = makeHome()
  let app = await startApp({ home })
  try {
    await app.browser.setTimeout({ script: 900_000 })
    await watchPage(app)
    let end = await stalls(app)
    const cold = await openFolder(app, photos, 500, 240_000)
    note(await end(), 'thumbs_cold')
    fig.thumbs_cold_first = cold.first
    fig.thumbs_cold_visible = cold.visible
    fig.thumbs_cold_all = cold.all
    fig.thumbs_cold_shown = cold.shown

    await app.stop()
    app = await startApp({ home })
    await app.browser.setTimeout({ script: 900_000 })
    await watchPage(app)
    end = await stalls(app)
    const warm = await openFolder(app, photos, 500, 120_000)
    note(await end(), 'thumbs_cached')
    fig.thumbs_cached_first = warm.first
    fig.thumbs_cached_visible = warm.visible
    fig.thumbs_cached_all = warm.all
    fig.thumbs_cached_shown = warm.shown

    // One HEIC per folder, so that no thumbnail pass converts it before it is shown.
    const heics = readdirSync(join(WORK, 'heic')).sort().map((d) => join(WORK, 'heic', d))
    end = await stalls(app)
    const firstViews: number[] = []
    for (const folder of heics) firstViews.push((await openFolder(app, folder, 0, 120_000)).first ?? -1)
    const again: number[] = []
    for (const folder of heics) again.push((await openFolder(app, folder, 0, 120_000)).first ?? -1)
    note(await end(), 'heic')
    fig.heic_first = median(firstViews)
    fig.heic_cached = median(again)

    // Next photo through the page's own call, at one step every 0.5 s.
    const big = join(WORK, 'big')
    const bigCount = readdirSync(big).length
    await openFolder(app, big, bigCount, 120_000)
    end = await stalls(app)
    fig.next_page_call = median(await stepThrough(app, 1, bigCount, 500))
    note(await end(), 'next')

    // All 500 photos browsed, then the resident size of the program and its helpers.
    await openFolder(app, photos, 500, 120_000)
    end = await stalls(app)
    // In pieces: one script call must end within the driver's request time limit.
    const browse: number[] = []
    for (let from = 1; from < 500; from += 50) browse.push(...(await stepThrough(app, from, Math.min(from + 50, 500), 0)))
    note(await end(), 'browse')
    fig.browse_median = median(browse)
    const pid = programPid(home)
    const pss = pid ? processPss(pid) : null
    fig.memory_mb = pss?.total ?? null
    fig.memory_web_mb = pss?.web ?? null
    fig.memory_main_mb = pss?.main ?? null
  } finally {
    fig.page_gap = worst.pageGap
    fig.page_long_task = worst.pageLongTask
    fig.host_ping = worst.hostPing
    await app.stop()
    removeHome(home)
    writeFileSync(OUT, JSON.stringify(fig, null, 1))
  }
}, 1_500_000)

// The Yarvo-only figures of the side-by-side benchmark (bench/peers), read from the page through
// WebKitWebDriver: thumbnails of the 500-photo folder from scratch and from the cache, the 12 MP
// HEIC first view and from its rendition, next photo through the page's own call, stalls of the
// page's main thread and of the host's main loop, and the resident size after browsing all 500
// photos. Started by bench/peers (not part of the tests); writes its figures as JSON to $PEERS_OUT.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { openFolder, stallWatch, watchPage } from './page_figures'

const WORK = process.env.PEERS_WORK!
const PROBE = process.env.PEERS_PROBE!
const stalls = (app: App) => stallWatch(app, PROBE)
const OUT = process.env.PEERS_OUT!

type Figures = Record<string, number | string | null>

/** Steps through the folder's photos from..to-1 at one call every `paceMs`, each timed from the
 *  call to the new photo decoded on the stage. */
function stepThrough(app: App, from: number, to: number, paceMs: number) {
  return app.run<number[]>(`
    const root = window.__yarvo_root
    const times = []
    for (let i = args.from; i < args.to; i++) {
      const before = document.querySelector('.main-image')?.getAttribute('src')
      const t0 = performance.now()
      root.viewer.stage.goToIndex(i)
      const t = await new Promise((resolve) => {
        const tick = () => {
          const img = document.querySelector('.main-image')
          if (img && img.getAttribute('src') !== before && img.complete && img.naturalWidth > 0) return resolve(performance.now() - t0)
          if (performance.now() - t0 > 30000) return resolve(-1)
          requestAnimationFrame(tick)
        }
        tick()
      })
      times.push(t)
      const rest = args.paceMs - (performance.now() - t0)
      if (rest > 0) await new Promise((r) => setTimeout(r, rest))
    }
    return times`, { from, to, paceMs })
}

const median = (xs: number[]) => {
  const ok = xs.filter((x) => x >= 0).sort((a, b) => a - b)
  return ok.length ? ok[Math.floor(ok.length / 2)] : null
}

/** The program started by the driver for this HOME: found by the debug-log path in its environment. */
function programPid(home: string): number | null {
  const marker = `YARVO_DEBUG_LOG=${join(home, 'yarvo-debug.log')}`
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      if (!readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0].endsWith('yarvo-viewer')) continue
      if (readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(marker)) return Number(name)
    } catch {
      /* gone or not ours */
    }
  }
  return null
}

/** Proportional set size in MB of a process and all its descendants (the web view's helpers). */
function treePssMb(pid: number): number {
  let kb = 0
  const walk = (p: number) => {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))
      if (m) kb += Number(m[1])
      for (const c of readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) walk(Number(c))
    } catch {
      /* ended meanwhile */
    }
  }
  walk(pid)
  return kb / 1024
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
    fig.memory_mb = pid ? treePssMb(pid) : null
  } finally {
    fig.page_gap = worst.pageGap
    fig.page_long_task = worst.pageLongTask
    fig.host_ping = worst.hostPing
    await app.stop()
    removeHome(home)
    writeFileSync(OUT, JSON.stringify(fig, null, 1))
  }
}, 1_500_000)

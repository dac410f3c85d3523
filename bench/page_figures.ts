// Figures read from the page through WebKitWebDriver, shared by the benchmarks that drive the
// real program: main-thread stalls, and a folder opened from the page timed to its first photo,
// its tiles in view and its thumbnails.
import { execFileSync, spawn } from 'node:child_process'
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import type { App } from '../e2e/harness'

/**
 * The program's environment for a driven benchmark: the drawing policy it chooses for its users.
 * Under a web driver the program leaves the choice to WebKit, which accelerates drawing even
 * without a GPU (in software, through llvmpipe), and frames then come hundreds of milliseconds
 * apart while the thumbnails fill; a user's window on such a machine never accelerates.
 * BENCH_DRAWING_POLICY names a policy (always, never, on-demand), or "driver" for WebKit's choice.
 */
export function userDrawing(): Record<string, string> {
  const chosen = process.env.BENCH_DRAWING_POLICY
  if (chosen === 'driver') return {}
  if (chosen) return { YARVO_DRAWING_POLICY: chosen }
  let gpu = false
  try {
    gpu = readdirSync('/dev/dri').some((name) => name.startsWith('renderD'))
  } catch {
    /* no render nodes at all */
  }
  return gpu ? {} : { YARVO_DRAWING_POLICY: 'never' }
}

/** One main-thread gap over 50 ms: the step of the run it fell in, when it ended (ms after that
 *  step began) and how long it was. */
export interface Gap {
  phase: string
  at: number
  gap: number
}

/** Watches the page's main thread: long tasks where WebKit reports them, and in any case the
 *  longest gap of a 10 ms interval timer (a gap is time the thread could not run anything).
 *  Every gap over 50 ms is kept with the step of the run it fell in (`setPhase`). */
export async function watchPage(app: App) {
  await app.run(`
    if (window.__peersWatch) return
    const w = { gap: 0, over: 0, longTask: 0, longTasks: 0, gaps: [], phase: '', phaseAt: performance.now(),
      supported: (PerformanceObserver.supportedEntryTypes || []).includes('longtask') }
    w.setPhase = (phase) => { w.phase = phase; w.phaseAt = performance.now() }
    if (w.supported) {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) { w.longTasks++; w.longTask = Math.max(w.longTask, e.duration) }
      }).observe({ type: 'longtask' })
    }
    let last = performance.now()
    setInterval(() => {
      const now = performance.now(), gap = now - last - 10
      if (gap > w.gap) w.gap = gap
      if (gap > 50) {
        w.over++
        w.gaps.push({ phase: w.phase, at: Math.round(now - w.phaseAt), gap: Math.round(gap) })
      }
      last = now
    }, 10)
    window.__peersWatch = w`)
}

/** Resets the page's stall figures, names the step of the run that follows (`phase`) and starts
 *  pinging the window's main loop; the returned function ends both and gives their figures. */
export async function stallWatch(app: App, probe: string, phase = '') {
  await app.run(`Object.assign(window.__peersWatch, { gap: 0, over: 0, longTask: 0, longTasks: 0, gaps: [] })
    window.__peersWatch.setPhase(args.phase)`, { phase })
  const ping = spawn(probe, ['ping', '--duration', '900000'], { stdio: ['ignore', 'pipe', 'inherit'] })
  let out = ''
  ping.stdout.on('data', (d) => (out += d.toString()))
  return async () => {
    const page = await app.run<{ gap: number; over: number; longTask: number; longTasks: number; supported: boolean; gaps: Gap[] }>(
      `const { setPhase, ...w } = window.__peersWatch; return w`)
    ping.kill('SIGTERM')
    await new Promise((r) => (ping.exitCode !== null ? r(null) : ping.once('exit', r)))
    const [hostWorst, , , , xWorst] = out.trim().split(/\s+/).map(Number)
    return {
      pageGap: page.gap,
      pageLongTask: page.supported ? page.longTask : null,
      pageGaps: page.gaps,
      hostPing: hostWorst ?? null,
      xPing: xWorst ?? null,
    }
  }
}

/** Opens a folder from the page; times from the call the first photo shown, every tile in the
 *  strip's view showing its decoded thumbnail, and `thumbs` thumbnails ready in the strip (null
 *  when not reached in time). Tiles out of view are drawn when the strip scrolls near them, so
 *  "ready" counts the thumbnails the strip holds, not decoded tiles. `fillGap` is the page's
 *  longest main-thread gap from the first photo on (while the thumbnails fill). */
export function openFolder(app: App, folder: string, thumbs: number, limitMs: number) {
  return app.run<{ first: number | null; visible: number | null; all: number | null; shown: number; fillGap: number | null }>(`
    const before = document.querySelector('.main-image')?.getAttribute('src') ?? null
    const t0 = performance.now()
    let first = null, visible = null
    root.browser.loadFolder(args.folder)
    const inView = (el) => {
      const r = el.getBoundingClientRect()
      return r.width > 0 && r.right > 0 && r.left < innerWidth && r.bottom > 0 && r.top < innerHeight
    }
    const done = (i) => i.complete && i.naturalWidth > 0
    // The main-thread watch of watchPage: its worst gap before the first photo is put back at the end.
    const watch = window.__peersWatch
    let gapBefore = null
    const base = watch ? watch.phase.split('/')[0] : ''
    if (watch) watch.setPhase(base + '/open')
    const end = (figures) => {
      const fillGap = watch && gapBefore !== null ? watch.gap : null
      if (watch && gapBefore !== null) watch.gap = Math.max(gapBefore, watch.gap)
      return { ...figures, fillGap }
    }
    return await new Promise((resolve) => {
      const tick = () => {
        const now = performance.now() - t0
        const img = document.querySelector('.main-image')
        if (first === null && img && img.getAttribute('src') !== before && done(img)) {
          first = now
          if (watch) {
            gapBefore = watch.gap
            watch.gap = 0
            watch.setPhase(base + '/after first photo')
          }
        }
        const row = document.querySelector('.thumbnails-row')?.getBoundingClientRect()
        const seen = [...document.querySelectorAll('.thumbnails-bar .thumb')].filter((t) => {
          const r = t.getBoundingClientRect()
          return inView(t) && row && r.right > row.left && r.left < row.right
        })
        if (visible === null && seen.length > 0 && seen.every((t) => { const i = t.querySelector('.thumb-img'); return i && done(i) })) {
          visible = now
          if (watch && first !== null) watch.setPhase(base + '/after tiles in view')
        }
        const ready = Object.keys(root.viewer.thumbnails.thumbnails.value).length
        if (first !== null && ready >= args.thumbs) return resolve(end({ first, visible, all: now, shown: ready }))
        if (now > args.limitMs) return resolve(end({ first, visible, all: null, shown: ready }))
        requestAnimationFrame(tick)
      }
      tick()
    })`, { folder, thumbs, limitMs })
}

/**
 * Arms a measurement in the page: the next key-down starts the clock; each of `stages` (function
 * bodies answering whether the page shows what the key should bring, in order) is checked at
 * every frame from the one the previous stage passed in, and its clock stops once the frame that
 * first passed it has been drawn. Answers through window.__measured (-1 for a stage never
 * passed within `limitMs`).
 */
function arm(app: App, stages: string[], limitMs: number) {
  return app.run(`
    const stages = args.stages.map((body) => new Function(body))
    window.__measured = new Promise((resolve) => {
      let t0 = 0
      const times = []
      const onKey = () => {
        t0 = performance.now()
        window.removeEventListener('keydown', onKey, true)
      }
      window.addEventListener('keydown', onKey, true)
      const tick = () => {
        if (t0) {
          while (times.length < stages.length && stages[times.length]()) {
            const at = times.length
            times.push(0)
            setTimeout(() => (times[at] = performance.now() - t0), 0)
          }
          if (times.length === stages.length) return setTimeout(() => setTimeout(() => resolve(times), 0), 0)
          if (performance.now() - t0 > args.limitMs) {
            while (times.length < stages.length) times.push(-1)
            return setTimeout(() => resolve(times), 0)
          }
        }
        requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
    })`, { stages, limitMs })
}

/** Presses a key; for each of `stages`, the time from its key-down to the page drawn with it. */
export async function timedKeyStages(app: App, key: string, stages: string[], limitMs = 60_000): Promise<number[]> {
  await arm(app, stages, limitMs)
  await app.browser.keys([key])
  return app.run<number[]>('return await window.__measured')
}

/** Presses a key; the time from its key-down to the first frame drawn in which `ready` holds. */
export async function timedKey(app: App, key: string, ready: string): Promise<number> {
  return (await timedKeyStages(app, key, [ready]))[0]
}

/** The name of the i-th image of `manyImages`' folder. */
export const imageName = (i: number) => `img${String(i).padStart(4, '0')}.jpg`

/** A folder ~/Pictures/many of `count` copies of one small JPEG (160 x 120 of noise); its path. */
export function manyImages(home: string, count: number): string {
  const dir = join(home, 'Pictures', 'many')
  mkdirSync(dir, { recursive: true })
  const one = join(home, 'one.jpg')
  execFileSync('vips', ['perlin', `${one}.v`, '160', '120', '--cell-size', '32'], { stdio: 'ignore' })
  execFileSync('vips', ['linear', `${one}.v`, `${one}.l.v`, '120', '128'], { stdio: 'ignore' })
  execFileSync('vips', ['cast', `${one}.l.v`, one, 'uchar'], { stdio: 'ignore' })
  for (let i = 0; i < count; i++) copyFileSync(one, join(dir, imageName(i)))
  return dir
}

// Stepping benchmark (not a test): a key press every 0.5 s through the 12-24 MP JPEGs of the
// side-by-side benchmark's "big" folder, forward then back, each timed by the screen probe from
// the press to the new photo's pixels on screen; inside the page, the same steps split into key
// to new picture on the stage and to the outgoing one gone, with the page's longest main-thread
// gap; jumps to photos not read ahead; and the resident size (PSS) of the web process and of the
// whole program after stepping through 150 photos of 1600 x 1200.
// Needs the photos of bench/peers (made once by `make bench-peers` under <build>/bench-peers, or
// STEP_WORK). Run: YARVO_BIN=... YARVO_BENCH=1 ./e2e/run.sh bench/step.bench.e2e.ts
import { execFileSync } from 'node:child_process'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, sleep, startApp, type App } from '../e2e/harness'
import { stallWatch, watchPage } from './page_figures'

const WORK = process.env.STEP_WORK ?? join(__dirname, '..', 'build', 'bench-peers')
const PROBE = join(WORK, 'screen_probe')

function marks(): Map<string, string> {
  const map = new Map<string, string>()
  for (const line of readFileSync(join(WORK, 'marks'), 'utf8').split('\n')) {
    const [path, mark] = line.split(' ')
    if (path && mark) map.set(path, mark)
  }
  return map
}

/** Presses a key and gives the ms until the mark is on screen (-1 when it never came). */
function pressUntil(mark: string, key: string): number {
  try {
    return Number(execFileSync(PROBE, ['show', mark, '--key', key, '--timeout', '3000'], { encoding: 'utf8' }).trim())
  } catch {
    return -1
  }
}

/** Records, in the page, each key press, the new picture taking the stage (and the next frame),
 *  and the outgoing one leaving. */
async function watch(app: App) {
  await app.run(`
    const w = { events: [] }
    addEventListener('keydown', (e) => w.events.push(['key', performance.now(), e.key]), true)
    let src = null, leaving = false
    new MutationObserver(() => {
      const now = performance.now()
      const current = document.querySelector('.image-inner:not(.leaving) .main-image')
      const s = current ? current.getAttribute('src') : null
      if (s !== src) {
        src = s
        w.events.push(['src', now])
        requestAnimationFrame(() => w.events.push(['frame', performance.now()]))
      }
      const l = !!document.querySelector('.image-inner.leaving')
      if (l !== leaving) {
        leaving = l
        if (!l) requestAnimationFrame(() => w.events.push(['swap', now, performance.now()]))
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src', 'class'] })
    window.__stepWatch = w`)
}

async function takeWatch(app: App) {
  return app.run<[string, number, unknown?][]>(`
    const w = window.__stepWatch
    const out = w.events
    w.events = []
    return out`)
}

/** Per key press: ms to the new picture on the stage and to the frame after the outgoing one left. */
function split(events: [string, number, unknown?][]) {
  const toSrc: number[] = []
  const toSwap: number[] = []
  const toFrame: number[] = []
  for (let i = 0; i < events.length; i++) {
    if (events[i][0] !== 'key') continue
    const t0 = events[i][1]
    const nextKey = events.findIndex((e, j) => j > i && e[0] === 'key')
    const within = events.slice(i + 1, nextKey < 0 ? undefined : nextKey)
    const s = within.find((e) => e[0] === 'src')
    const w = within.find((e) => e[0] === 'swap')
    if (s) toSrc.push(s[1] - t0)
    if (w) toSwap.push((w[2] as number) - t0)
    const f = within.find((e) => e[0] === 'frame')
    if (f) toFrame.push(f[1] - t0)
  }
  return { toSrc, toSwap, toFrame }
}

const fmt = (xs: number[]) => `median ${xs.length ? median(xs).toFixed(0) : '-'} ms (runs: ${xs.map((x) => x.toFixed(0)).join(', ')})`

function pssMb(pid: number): number {
  const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
  return m ? Number(m[1]) / 1024 : 0
}

/** The program started for this HOME, and its descendants with their names. */
function programTree(home: string): { pid: number; name: string }[] {
  const marker = `YARVO_DEBUG_LOG=${join(home, 'yarvo-debug.log')}`
  let root = 0
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      if (!readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0].endsWith('yarvo-viewer')) continue
      if (readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(marker)) root = Number(name)
    } catch {
      /* gone or not ours */
    }
  }
  const out: { pid: number; name: string }[] = []
  const walk = (p: number) => {
    try {
      out.push({ pid: p, name: readFileSync(`/proc/${p}/comm`, 'utf8').trim() })
      for (const c of readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) walk(Number(c))
    } catch {
      /* ended meanwhile */
    }
  }
  if (root) walk(root)
  return out
}

it('stepping figures', async () => {
  const report = benchReport('step')
  const say = report.say
  if (!existsSync(join(WORK, 'marks')) || !existsSync(PROBE)) {
    say(`no photos under ${WORK}: run make bench-peers once (or set STEP_WORK)`)
    return
  }
  const mark = marks()
  const big = join(WORK, 'big')
  const names = readdirSync(big).sort()
  const home = makeHome()
  const app = await startApp({ home, args: [join(big, names[0])] })
  try {
    await app.browser.setTimeout({ script: 600_000 })
    await sleep(3000)
    await watch(app)
    await watchPage(app)
    const forward: number[] = []
    const back: number[] = []
    const press = async (times: number[], index: number, key: string) => {
      const t0 = Date.now()
      times.push(pressUntil(mark.get(join(big, names[index]))!, key))
      const rest = 500 - (Date.now() - t0)
      if (rest > 0) await sleep(rest)
    }
    await takeWatch(app)
    let end = await stallWatch(app, PROBE)
    for (let i = 1; i < names.length; i++) await press(forward, i, 'Right')
    const fw = await takeWatch(app)
    for (let i = names.length - 2; i >= 0; i--) await press(back, i, 'Left')
    const bw = await takeWatch(app)
    const stepping = await end()
    const fs = split(fw)
    const bs = split(bw)
    say(`forward, key to pixels (probe): ${fmt(forward)}`)
    say(`forward, key to new picture on stage (page): ${fmt(fs.toSrc)}`)
    say(`forward, key to the frame with the new picture (page): ${fmt(fs.toFrame)}`)
    say(`forward, key to the frame after the outgoing picture left (page): ${fmt(fs.toSwap)}`)
    say(`back, key to pixels (probe): ${fmt(back)}`)
    say(`back, key to the frame with the new picture (page): ${fmt(bs.toFrame)}`)
    say(`back, key to the frame after the outgoing picture left (page): ${fmt(bs.toSwap)}`)
    say(`while stepping, longest page main-thread gap ${stepping.pageGap.toFixed(0)} ms; longest host main-loop ping ${stepping.hostPing ?? '-'} ms`)

    // Jumps to photos not read ahead, timed in the page from the call to the frame after the swap.
    const jumps: Record<string, number[]> = { '12 MP': [], '24 MP': [] }
    end = await stallWatch(app, PROBE)
    for (const [from, to] of [[0, 6], [6, 2], [2, 8], [8, 4], [4, 10], [0, 7], [7, 3], [3, 9], [9, 5], [5, 11]]) {
      await app.run(`window.__yarvo_root.viewer.stage.goToIndex(args.from)`, { from })
      await sleep(1500)
      const t = await app.run<number>(`
        const root = window.__yarvo_root
        const before = document.querySelector('.image-inner:not(.leaving) .main-image')?.getAttribute('src')
        const t0 = performance.now()
        root.viewer.stage.goToIndex(args.to)
        return await new Promise((resolve) => {
          const tick = () => {
            const img = document.querySelector('.image-inner:not(.leaving) .main-image')
            if (img && img.getAttribute('src') !== before && !document.querySelector('.image-inner.leaving'))
              return requestAnimationFrame(() => resolve(performance.now() - t0))
            if (performance.now() - t0 > 10000) return resolve(-1)
            requestAnimationFrame(tick)
          }
          tick()
        })`, { to })
      jumps[to % 2 === 0 ? '12 MP' : '24 MP'].push(t)
    }
    const jumping = await end()
    for (const [size, times] of Object.entries(jumps)) say(`jump to a ${size} photo not read ahead (page): ${fmt(times)}`)
    say(`over the jumps, longest page main-thread gap ${jumping.pageGap.toFixed(0)} ms; longest host main-loop ping ${jumping.hostPing ?? '-'} ms`)

    // Memory after stepping through 150 photos.
    await app.run(`window.__yarvo_root.browser.loadFolder(args.folder)`, { folder: join(WORK, 'photos') })
    await sleep(4000)
    for (let from = 1; from < 150; from += 30) {
      await app.run(`
        const root = window.__yarvo_root
        for (let i = args.from; i < args.to; i++) {
          root.viewer.stage.goToIndex(i)
          await new Promise((r) => setTimeout(r, 120))
        }`, { from, to: Math.min(from + 30, 150) })
    }
    await sleep(2000)
    const tree = programTree(home)
    const web = tree.filter((p) => p.name.startsWith('WebKitWebProces')).map((p) => pssMb(p.pid))
    const all = tree.reduce((sum, p) => sum + pssMb(p.pid), 0)
    say(`after 150 photos: web process PSS ${web.map((x) => x.toFixed(0)).join(' + ')} MB; program and helpers ${all.toFixed(0)} MB`)
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 900_000)

// Where the time of a key press goes while stepping through large JPEGs (not a test): each press
// is timed on the real screen by the pixel probe, and the page records when the key arrived, when
// the stage's picture changed and when it loaded, and its animation frames after each press. Run with
// YARVO_BENCH=1 YARVO_BIN=... ./e2e/run.sh bench/step_probe.bench.e2e.ts; needs the photos of
// bench/peers (PEERS_WORK, default build/bench-peers). STEP_PERF=<file> records the web process
// with perf while stepping (perf report -i <file>).
import { execFileSync, spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { removeHome, startApp } from '../e2e/harness'
import { median, programPid, webProcesses } from './page_drive'
import { userDrawing } from './page_figures'

const work = process.env.PEERS_WORK ?? join(__dirname, '..', 'build', 'bench-peers')
const marks = new Map(
  readFileSync(join(work, 'marks'), 'utf8')
    .trim()
    .split('\n')
    .map((line) => line.split(' ') as [string, string]),
)

it('steps with the arrow key, one press every 0.5 s', async () => {
  const app = await startApp({ env: userDrawing() })
  try {
    await app.run(`
      await root.browser.loadFolder(args)
      window.__steps = []
      const shownImg = () => document.querySelector('.image-inner:not(.leaving) .main-image')
      window.addEventListener('keydown', () => {
        const step = { key: Date.now(), frames: [], before: shownImg()?.getAttribute('src') }
        window.__steps.push(step)
        const frame = () => {
          const t = Date.now() - step.key
          step.frames.push(t)
          if (t < 450) requestAnimationFrame(frame)
        }
        requestAnimationFrame(frame)
      }, true)
      // The stage's picture changes (as the DOM changes), loads, and the picture it replaced goes.
      const stage = document.querySelector('.image-wrapper')
      new MutationObserver(() => {
        const step = window.__steps[window.__steps.length - 1]
        if (!step) return
        const img = shownImg()
        if (img && !step.src && img.getAttribute('src') !== step.before) {
          step.src = Date.now()
          if (img.complete && img.naturalWidth > 0) step.load = step.src
          else img.addEventListener('load', () => (step.load = Date.now()), { once: true })
        }
        if (step.src && !step.settled && !document.querySelector('.image-inner.leaving')) step.settled = Date.now()
      }).observe(stage, { subtree: true, childList: true, attributes: true, attributeFilter: ['src', 'class', 'style'] })`, join(work, 'big'))
    await new Promise((r) => setTimeout(r, 3000))
    let perf: ReturnType<typeof spawn> | null = null
    if (process.env.STEP_PERF) {
      const web = webProcesses(programPid(app.home)!)[0]
      perf = spawn('perf', ['record', '-g', '-F', '2000', '-p', String(web), '-o', process.env.STEP_PERF], { stdio: 'inherit' })
      await new Promise((r) => setTimeout(r, 500))
    }
    const screen: number[] = []
    const sent: number[] = []
    // Forward to the last photo, then back to the first.
    const order = [...Array.from({ length: 11 }, (_, i) => [i + 1, 'Right'] as const), ...Array.from({ length: 11 }, (_, i) => [10 - i, 'Left'] as const)]
    for (const [i, key] of order) {
      const name = join(work, `big/b${String(i).padStart(2, "0")}.jpg`)
      const t0 = Date.now()
      sent.push(t0)
      const out = execFileSync(join(work, 'screen_probe'), ['show', marks.get(name)!, '--key', key, '--timeout', '3000']).toString().trim()
      screen.push(Number(out))
      const rest = 500 - (Date.now() - t0)
      if (rest > 0) await new Promise((r) => setTimeout(r, rest))
    }
    console.log('stage picture', await app.run<string>(`
      const img = document.querySelector('.image-inner:not(.leaving) .main-image')
      const box = img.getBoundingClientRect()
      return img.naturalWidth + 'x' + img.naturalHeight + ' drawn at ' + box.width + 'x' + box.height + '+' + box.left + '+' + box.top
        + ' (device pixel ratio ' + devicePixelRatio + ')'`))
    if (perf) {
      perf.kill('SIGINT')
      await new Promise((r) => perf!.once('exit', r))
    }
    const steps = await app.run<{ key: number; src?: number; load?: number; settled?: number; frames: number[] }[]>(
      `return window.__steps`,
    )
    for (const s of steps) {
      const gaps = s.frames.map((t, i) => t - (s.frames[i - 1] ?? 0))
      console.log('frames', s.frames.join(' '), '| longest gap', Math.max(...gaps))
    }
    const rows = steps.map((s, i) => ({
      screen: screen[i],
      keyArrives: s.key - sent[i],
      srcChanges: s.src ? s.src - s.key : -1,
      loads: s.load ? s.load - s.key : -1,
      settles: s.settled ? s.settled - s.key : -1,
    }))
    console.table(rows)
    for (const k of ['screen', 'keyArrives', 'srcChanges', 'loads', 'settles'] as const) console.log(k, median(rows.map((r) => r[k])))
  } finally {
    await app.stop()
    removeHome(app.home)
  }
}, 300_000)

// Edit preview benchmark (not a test), on a 24 MP photo (6000 x 4000) and, for comparison in the
// same run, a 2 MP one (1600 x 1200):
//  - a slider step to the updated preview on screen: from the slider's input event to the second
//    animation frame after the new preview reached the page (the frame that drew it has been
//    painted); median of single steps, each waited for;
//  - dragging a slider for 3 s (an input event every 16 ms, as a pointer drag gives): the page's
//    longest blocked stretch, read as the longest gap of a timer chain and of the animation
//    frames, and the long tasks the web view reports when it reports them; and how many previews
//    reached the screen during the drag.
// Run with `bench/run.sh <build-dir>`; figures go to stdout and to build/bench-results/edits.txt.
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'

const vips = (...args: string[]) => execFileSync('vips', args, { stdio: 'ignore' })

/** A W x H colour JPEG of smooth noise (compresses like a photo rather than like pure noise). */
function photo(path: string, width: number, height: number) {
  const bands = [0, 1, 2].map((b) => `${path}-${b}.v`)
  bands.forEach((band, b) =>
    vips('perlin', band, String(width), String(height), '--cell-size', String(64 + 16 * b), '--seed', String(b + 1)),
  )
  const [j, l] = [`${path}-j.v`, `${path}-l.v`]
  vips('bandjoin', bands.join(' '), j)
  vips('linear', j, l, '120', '128')
  vips('cast', l, `${path}[Q=90]`, 'uchar')
  execFileSync('rm', ['-f', ...bands, j, l])
}

const ROOT = `const ed = root.editing;`

/** Opens a folder and waits for its one picture on the stage, decoded and fitted. */
async function openPhoto(app: App, dir: string, width: number) {
  await app.run(`${ROOT} await root.browser.loadFolder(args)`, dir)
  await app.browser.waitUntil(
    () =>
      app.run<boolean>(`
        const img = document.querySelector('.main-image')
        const box = img?.getBoundingClientRect()
        const zoom = root.viewer.zoomPan.zoom.value
        return !!img && img.complete && img.naturalWidth === args && box.width > 0 &&
          Math.abs(box.width - args * zoom) < 1`, width),
    { timeout: 120_000, interval: 100, timeoutMsg: `the ${width} px photo on the stage` },
  )
}

/** Enters a mode and answers how long the page was busy entering it (taking the picture's pixels). */
function enter(app: App, mode: 'Adjust' | 'Filter') {
  return app.run<number>(`${ROOT}
    const t0 = performance.now()
    ed.enter${mode}Mode()
    const took = performance.now() - t0
    await ed.previewSettled()
    return took`)
}

/** One slider step each time, timed from its input event to the new preview in the page (computed)
 * and to the second frame after it (on screen). */
function steps(app: App, slider: string, values: number[]) {
  return app.run<{ computed: number[]; screen: number[] }>(`${ROOT}
    const input = document.querySelector(args.slider)
    const frame = () => new Promise((r) => requestAnimationFrame(r))
    const computed = []
    const screen = []
    for (const v of args.values) {
      await ed.previewSettled()
      await frame()
      const before = ed.previewFrame.value
      const t0 = performance.now()
      input.value = String(v)
      input.dispatchEvent(new Event('input', { bubbles: true }))
      while (ed.previewFrame.value === before) await new Promise((r) => setTimeout(r, 1))
      computed.push(performance.now() - t0)
      await frame()
      await frame()
      screen.push(performance.now() - t0)
    }
    return { computed, screen }`, { slider, values })
}

/** Two animation frames with nothing to do: what the screen adds to any change. */
function frameBaseline(app: App) {
  return app.run<number[]>(`
    const frame = () => new Promise((r) => requestAnimationFrame(r))
    const times = []
    for (let i = 0; i < 15; i++) {
      await frame()
      const t0 = performance.now()
      await frame()
      await frame()
      times.push(performance.now() - t0)
    }
    return times`)
}

interface Drag {
  timerGap: number
  frameGap: number
  longTask: number | null
  events: number
  previews: number
}

/** A 3 s drag of a slider between two values, one input event every 16 ms. */
function drag(app: App, slider: string, from: number, to: number) {
  return app.run<Drag>(`${ROOT}
    const input = document.querySelector(args.slider)
    await ed.previewSettled()
    let longTask = null
    let observer = null
    try {
      if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
        longTask = 0
        observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) longTask = Math.max(longTask, e.duration)
        })
        observer.observe({ type: 'longtask' })
      }
    } catch { longTask = null }
    let running = true
    let timerGap = 0
    let lastTick = performance.now()
    const tick = () => {
      const now = performance.now()
      timerGap = Math.max(timerGap, now - lastTick)
      lastTick = now
      if (running) setTimeout(tick, 0)
    }
    setTimeout(tick, 0)
    let frameGap = 0
    let lastFrame = performance.now()
    let previews = 0
    let seen = ed.previewFrame.value
    const onFrame = (now) => {
      frameGap = Math.max(frameGap, now - lastFrame)
      lastFrame = now
      if (ed.previewFrame.value !== seen) { seen = ed.previewFrame.value; previews++ }
      if (running) requestAnimationFrame(onFrame)
    }
    requestAnimationFrame(onFrame)
    const t0 = performance.now()
    let events = 0
    await new Promise((resolve) => {
      const step = setInterval(() => {
        const elapsed = performance.now() - t0
        if (elapsed >= 3000) { clearInterval(step); resolve(null); return }
        const phase = (elapsed % 1000) / 1000
        const v = Math.round(args.from + (args.to - args.from) * (phase < 0.5 ? phase * 2 : 2 - phase * 2))
        if (String(v) !== input.value) {
          input.value = String(v)
          input.dispatchEvent(new Event('input', { bubbles: true }))
          events++
        }
      }, 16)
    })
    running = false
    observer?.disconnect()
    await ed.previewSettled()
    return { timerGap, frameGap, longTask, events, previews }`, { slider, from, to })
}

const ms = (x: number) => `${x.toFixed(0)} ms`
const runs = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(', ')

it('edit preview figures', async () => {
  const report = benchReport('edits')
  const say = report.say
  const home = makeHome()
  const app = await startApp({ home })
  await app.browser.setTimeout({ script: 600_000 })
  try {
    await app.run(`root.viewer.zoomPan.activateFitMode()`)
    const baseline = await frameBaseline(app)
    say(`two animation frames with nothing to draw: median ${ms(median(baseline))} (runs: ${runs(baseline)})`)
    const sizes: [string, number, number][] = [
      ['24 MP', 6000, 4000],
      ['2 MP', 1600, 1200],
    ]
    for (const [label, width, height] of sizes) {
      const dir = join(home, 'Pictures', `photo-${width}`)
      mkdirSync(dir, { recursive: true })
      photo(join(dir, 'photo.jpg'), width, height)
      await openPhoto(app, dir, width)
      const size = await app.run<[number, number]>(`
        const img = document.querySelector('.main-image').getBoundingClientRect()
        return [Math.round(img.width), Math.round(img.height)]`)
      say(`${label} (${width} x ${height}), shown at ${size.join(' x ')} CSS px:`)

      const adjustSlider = '.edit-bar[data-mode="adjust"] input[name="brightness"]'
      const enterAdjust = await enter(app, 'Adjust')
      const adjust = await steps(app, adjustSlider, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15])
      say(`  enter adjust (pixels taken): ${ms(enterAdjust)}`)
      say(`  brightness step -> preview on screen: median ${ms(median(adjust.screen))} (computed: median ${ms(median(adjust.computed))}; runs on screen: ${runs(adjust.screen)})`)
      const dragged = await drag(app, adjustSlider, -60, 60)
      say(`  brightness dragged 3 s: longest blocked stretch ${ms(dragged.timerGap)} (timer chain), longest frame gap ${ms(dragged.frameGap)}, long tasks ${dragged.longTask === null ? 'not reported by the web view' : ms(dragged.longTask)}; ${dragged.events} input events, ${dragged.previews} previews shown`)
      await app.run(`${ROOT} ed.exitAdjustMode()`)

      const intensity = '.edit-bar[data-mode="filter"] input[name="intensity"]'
      const enterFilter = await enter(app, 'Filter')
      await app.run(`${ROOT} ed.filterType.value = 'blur'; ed.updateFilterPreview(); await ed.previewSettled()`)
      const blur = await steps(app, intensity, [90, 80, 70, 60, 50, 40, 30, 20, 10])
      say(`  enter filter (pixels taken, grey preview started): ${ms(enterFilter)}`)
      say(`  blur intensity step -> preview on screen: median ${ms(median(blur.screen))} (computed: median ${ms(median(blur.computed))}; runs on screen: ${runs(blur.screen)})`)
      const blurDrag = await drag(app, intensity, 0, 100)
      say(`  blur intensity dragged 3 s: longest blocked stretch ${ms(blurDrag.timerGap)} (timer chain), longest frame gap ${ms(blurDrag.frameGap)}, long tasks ${blurDrag.longTask === null ? 'not reported by the web view' : ms(blurDrag.longTask)}; ${blurDrag.events} input events, ${blurDrag.previews} previews shown`)
      await app.run(`${ROOT} ed.exitFilterMode()`)
    }
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 900_000)

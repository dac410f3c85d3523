// Browsing beside a long edit (not a test): a blur of a large PNG in another folder runs in the
// core while the page steps through a folder of 12 MP JPEGs, each step timed from the call to
// the new photo decoded on the stage; and again while the page lists that folder, asks for a
// photo not read yet, and lists the PNG's own folder. The photos and listings come from the
// core's reads, which must not wait behind the edit (the listing of the folder being written
// waits for it). Run with `bench/run.sh <build-dir>`; figures go to stdout and to
// build/bench-results/lanes.txt. LANES_MEGAPIXELS sets the PNG's size (default 200).
import { execFile } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { promisify } from 'node:util'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { makePhotos } from '../e2e/photos'
import { openAndTime, stepThrough } from './page_drive'
import { benchReport, median } from './report'

const ms = (x: number) => (x < 0 ? 'not within 30 s' : `${x.toFixed(0)} ms`)

/** Runs `measure` while a blur of `png` runs in the core, started half a second before it; the
 *  blur's time and whether it was still running when `measure` ended. */
async function besideBlur<T>(app: App, png: string, measure: () => Promise<T>) {
  await app.run(`
    window.__edit = { started: performance.now() }
    bridge.invoke('filter_image', { path: args, filterType: 'blur', intensity: 100 })
      .catch((e) => console.error(e))
      .finally(() => { window.__edit.ended = performance.now() })
    await new Promise((r) => setTimeout(r, 500))`, png)
  const value = await measure()
  const overlapped = await app.run<boolean>(`return window.__edit.ended === undefined`)
  const took = await app.run<number>(`
    while (window.__edit.ended === undefined) await new Promise((r) => setTimeout(r, 50))
    return window.__edit.ended - window.__edit.started`)
  return { value, overlapped, took }
}

/** Asks whether `photo` exists, then reads it: the time of each answer. */
function timedReads(app: App, photo: string) {
  return app.run<number[]>(`
    let t0 = performance.now()
    await bridge.invoke('file_exists', { path: args })
    const exists = performance.now() - t0
    t0 = performance.now()
    await bridge.invoke('read_file_bytes', { path: args })
    return [exists, performance.now() - t0]`, photo)
}

/** Lists `folder` `count` times, each timed from the call to its answer. */
function timedListings(app: App, folder: string, count = 5) {
  return app.run<number[]>(`
    const times = []
    for (let i = 0; i < args.count; i++) {
      const t0 = performance.now()
      await bridge.invoke('read_directory', { path: args.folder })
      times.push(performance.now() - t0)
    }
    return times`, { folder, count })
}

it('browsing beside a long edit', async () => {
  const report = benchReport('lanes')
  const say = report.say
  const home = makeHome()
  const side = Math.round(Math.sqrt(Number(process.env.LANES_MEGAPIXELS ?? 200) * 1e6))
  const shoot = join(home, 'Pictures', 'shoot')
  const big = join(home, 'Pictures', 'edit', 'big.png')
  mkdirSync(dirname(big))
  // Made without blocking the test's thread (the runner's messages keep flowing meanwhile).
  await promisify(execFile)('vips', ['black', big, String(side), String(side), '--bands', '3'])
  makePhotos(shoot, Array.from({ length: 10 }, (_, i) => ({ name: `p${i}.jpg`, width: 4000, height: 3000 })))
  const app = await startApp({ home })
  await app.browser.setTimeout({ script: 600_000 })
  try {
    await app.run(`root.viewer.zoomPan.activateFitMode()`)
    say(`folder of 10 JPEGs (4000 x 3000) opened: ${ms(await openAndTime(app, shoot))}`)
    const alone = await stepThrough(app, 1, 4, 300)
    say(`steps to photos 1-3 with no edit running: ${alone.map(ms).join(', ')}`)
    // The blur starts; once the core has taken it (the request sent, the PNG's decoding under
    // way), the page steps on to photos read after it started, then lists folders.
    const steps = await besideBlur(app, big, () => stepThrough(app, 4, 8, 0))
    say(`blur of a ${side} x ${side} PNG (${((side * side) / 1e6).toFixed(0)} MP): ${(steps.took / 1000).toFixed(1)} s`)
    say(`steps to photos 4-7 while it runs: ${steps.value.map(ms).join(', ')} (median ${ms(median(steps.value))}; target within 250 ms)${steps.overlapped ? '' : ' (the blur had ended by then)'}`)
    const listings = await besideBlur(app, big, () => timedListings(app, shoot))
    say(`listing of the browsed folder while it runs: ${listings.value.map(ms).join(', ')} (median ${ms(median(listings.value))}; target within 50 ms)${listings.overlapped ? '' : ' (the blur had ended by then)'}`)
    const reads = await besideBlur(app, big, () => timedReads(app, join(shoot, 'p9.jpg')))
    say(`file_exists, then read_file_bytes of a photo not read yet, while it runs: ${reads.value.map(ms).join(', ')} (target within 50 ms)${reads.overlapped ? '' : ' (the blur had ended by then)'}`)
    const own = await besideBlur(app, big, () => timedListings(app, dirname(big), 1))
    say(`listing of the edited photo's own folder (waits for the edit, which writes a temporary file there): ${own.value.map(ms).join(', ')}`)
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 900_000)

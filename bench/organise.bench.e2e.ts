// Organising benchmark (not a test): a folder of 5,000 small images, measured while its thumbnail
// pass goes on (once the first 100 thumbnails are in). Times, in the page, from the
// key-down of a keystroke in the search field to the first frame drawn with the narrowed list;
// from the G key to the mosaic's first screen of tiles (drawn, then with every visible picture
// decoded), with the current image first and in the middle of the list; and the frame intervals
// while the mosaic scrolls. Run with `bench/run.sh <build-dir>`; figures go to stdout and to
// build/bench-results/organise.txt.
import { cpus, loadavg } from 'node:os'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { manyImages, timedKey } from './page_figures'

const COUNT = 5000
const BACKSPACE = '\uE003'

// The field holds the query, and the counter and the strip's track show n images.
const listed = (query: string, n: number) => `
  if (document.querySelector('.search-panel input')?.value !== ${JSON.stringify(query)}) return false
  const count = document.querySelector('.search-panel .search-count')?.textContent?.trim() ?? ''
  if (!count.startsWith('${n} /')) return false
  const track = document.querySelector('.thumbnails-bar .thumbnails-track')
  // A strip that draws every tile (an older build) has no track.
  return track ? track.getAttribute('data-count') === '${n}' : document.querySelectorAll('.thumbnails-bar .thumb').length === ${n}`

/**
 * Times the G key to the mosaic's first screen, then leaves the mosaic. Every frame from the key
 * on notes the time, the scroll position and whether every tile inside the view shows its decoded
 * picture; once the position has stayed put for 10 frames (the smooth scroll to the current tile
 * is over), "drawn" is the first frame with tiles in the view and "decoded" the first frame from
 * which the view stood at its final place with every visible picture decoded.
 */
async function mosaicOnce(app: App): Promise<{ drawn: number; decoded: number; tiles: number; pictures: number }> {
  await app.run(`
    window.__mosaic = new Promise((resolve) => {
      let t0 = 0
      const frames = []
      window.addEventListener('keydown', () => (t0 = performance.now()), { capture: true, once: true })
      const tick = (now) => {
        if (t0) {
          const view = document.querySelector('.mosaic')
          let tiles = []
          if (view) {
            const box = view.getBoundingClientRect()
            tiles = [...view.querySelectorAll('.mosaic-tile')].filter((t) => {
              const r = t.getBoundingClientRect()
              return r.bottom > box.top && r.top < box.bottom
            })
          }
          const decoded = tiles.length > 0 && tiles.every((t) => {
            const img = t.querySelector('.thumb-img')
            return img && img.complete && img.naturalWidth > 0
          })
          frames.push({ at: performance.now() - t0, top: view ? view.scrollTop : -1, drawn: tiles.length > 0, decoded })
          const n = frames.length
          if (n > 10 && frames[n - 1].decoded && frames.slice(n - 10).every((f) => f.top === frames[n - 1].top)) {
            let first = n - 1
            while (first > 0 && frames[first - 1].decoded && frames[first - 1].top === frames[n - 1].top) first--
            return resolve({ drawn: frames.find((f) => f.drawn).at, decoded: frames[first].at })
          }
          if (performance.now() - t0 > 60000) return resolve({ drawn: -1, decoded: -1 })
        }
        requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
    })`)
  await app.browser.keys(['g'])
  const times = await app.run<{ drawn: number; decoded: number }>('return await window.__mosaic')
  const counts = await app.run<{ tiles: number; pictures: number }>(`
    return { tiles: document.querySelectorAll('.mosaic-tile').length, pictures: document.querySelectorAll('.mosaic img').length }`)
  await app.browser.keys(['g'])
  await app.browser.waitUntil(() => app.run<boolean>(`return !document.querySelector('.mosaic')`), { timeout: 10_000 })
  return { ...times, ...counts }
}

/** Scrolls the mosaic by a fixed step at every frame; answers the frame intervals. */
function scrollFrames(app: App, frames: number, step: number) {
  return app.run<number[]>(`
    const view = document.querySelector('.mosaic')
    const times = []
    return await new Promise((resolve) => {
      let last = performance.now()
      const tick = (now) => {
        times.push(now - last)
        last = now
        view.scrollTop += args.step
        if (times.length > args.frames) return resolve(times.slice(1))
        requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
    })`, { frames, step })
}

const figures = (xs: number[]) => `median ${median(xs).toFixed(1)} ms (runs: ${xs.map((x) => x.toFixed(1)).join(', ')})`

it('organising figures', async () => {
  const report = benchReport('organise')
  const say = report.say
  const home = makeHome()
  const app = await startApp({ home })
  await app.browser.setTimeout({ script: 600_000 })
  try {
    const dir = manyImages(home, COUNT)

    // The folder: its first picture, then the thumbnail pass up to the first 100 pictures. The
    // pass goes on during the figures below, as it does for someone who starts typing at once;
    // polled from here, since one long wait in the page would outlast the driver's request timeout.
    const thumbsLoaded = () => app.run<number>(`return Object.keys(root.viewer.thumbnails.thumbnails.value).length`)
    await app.run(`window.__t0 = performance.now(); void root.browser.loadFolder(args)`, dir)
    const firstShown = await app.run<number>(`
      return await new Promise((resolve) => {
        const tick = () => {
          const img = document.querySelector('.main-image')
          if (img && img.complete && img.naturalWidth > 0) return resolve(performance.now() - window.__t0)
          if (performance.now() - window.__t0 > 60000) return resolve(-1)
          requestAnimationFrame(tick)
        }
        tick()
      })`)
    let hundred = -1
    for (let waited = 0; waited < 300_000 && hundred < 0; waited += 250) {
      if ((await thumbsLoaded()) >= 100) hundred = await app.run<number>('return performance.now() - window.__t0')
      else await new Promise((r) => setTimeout(r, 250))
    }
    say(`machine load (1-minute average) at the start: ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`)
    say(`${COUNT}-image folder opened: first picture shown ${firstShown.toFixed(0)} ms; 100 thumbnails in the page ${hundred < 0 ? 'not reached' : `${hundred.toFixed(0)} ms`} (polled every 250 ms)`)

    // Keystrokes in the search field: "img123" typed and taken back, key by key.
    await app.browser.keys(['Control', 'f'])
    await app.browser.waitUntil(
      () => app.run<boolean>(`return document.activeElement === document.querySelector('.search-panel input')`),
      { timeout: 10_000, timeoutMsg: 'the search field' },
    )
    const steps: [string, string, number][] = [
      ['i', 'i', COUNT], ['m', 'im', COUNT], ['g', 'img', COUNT], ['1', 'img1', 1000], ['2', 'img12', 100],
      ['3', 'img123', 10], [BACKSPACE, 'img12', 100], [BACKSPACE, 'img1', 1000], [BACKSPACE, 'img', COUNT],
    ]
    const typed: number[] = []
    const erased: number[] = []
    for (let round = 0; round < 2; round++) {
      for (const [key, query, n] of steps) {
        const ms = await timedKey(app, key, listed(query, n))
        if (ms < 0) throw new Error(`the list never showed ${n} images after ${JSON.stringify(key)}`)
        ;(key === BACKSPACE ? erased : typed).push(ms)
      }
      for (const query of ['im', 'i', '']) await timedKey(app, BACKSPACE, listed(query, COUNT))
    }
    say(`keystroke in the search field to the list drawn, ${COUNT} images (${await thumbsLoaded()} thumbnails in the page), typing "img123": ${figures(typed)}`)
    say(`Backspace from "img123" back to "img": ${figures(erased)}`)
    await app.browser.keys(['Escape'])

    // The mosaic, from the G key to its first screen.
    await app.browser.$('.main-image').click()
    for (const [label, index] of [['first image current', 0], ['image 2,500 current', 2500]] as const) {
      await app.run(`root.viewer.stage.goToIndex(${index})`)
      const runs = []
      for (let i = 0; i < 3; i++) runs.push(await mosaicOnce(app))
      say(`G to the mosaic's first screen, ${label} (${await thumbsLoaded()} thumbnails in the page): tiles drawn ${figures(runs.map((r) => r.drawn))}`)
      say(`  ... every visible tile's picture decoded (after the scroll to the current tile): ${figures(runs.map((r) => r.decoded))}`)
      say(`  ... elements in the page: ${runs[0].tiles} tiles, ${runs[0].pictures} pictures`)
    }

    // Scrolling: 40 px per frame over 300 frames.
    await app.browser.keys(['g'])
    await app.browser.$('.mosaic-tile').waitForDisplayed({ timeout: 10_000 })
    // The same count of frames standing still, for comparison on this machine.
    const idle = await scrollFrames(app, 120, 0)
    say(`mosaic standing still: frame interval median ${median(idle).toFixed(1)} ms`)
    const frames = await scrollFrames(app, 300, 40)
    const sorted = [...frames].sort((a, b) => a - b)
    say(`mosaic scrolled 40 px a frame (${await thumbsLoaded()} of ${COUNT} thumbnails in the page by then): frame interval median ${median(frames).toFixed(1)} ms, 95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, longest ${sorted[sorted.length - 1].toFixed(1)} ms`)
    say(`machine load (1-minute average) at the end: ${loadavg()[0].toFixed(1)}`)
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 1_500_000)

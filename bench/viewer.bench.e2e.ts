// Viewer benchmark (not a test): opening a folder of 500 images up to the first image shown and up
// to the last thumbnail shown; showing the next 12 MP JPEG; showing a 12 MP HEIC image the first
// time (conversion) and again (rendition from the cache). Run with `bench/run.sh <build-dir>`;
// figures go to stdout and to build/bench-results/viewer.txt.
import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'

const vips = (...args: string[]) => execFileSync('vips', args, { stdio: 'ignore' })

/** A W x H colour JPEG of smooth noise (compresses like a photo rather than like pure noise). */
function photo(path: string, width: number, height: number, seed: number) {
  const [p, l, j] = ['p', 'l', 'j'].map((k) => `${path}-${k}.v`)
  vips('perlin', p, String(width), String(height), '--cell-size', '64', '--seed', String(seed))
  vips('linear', p, l, '120', '128')
  vips('bandjoin', `${l} ${l} ${l}`, j)
  vips('cast', j, `${path}[Q=90]`, 'uchar')
  execFileSync('rm', ['-f', p, l, j])
}

/**
 * Opens a folder from the page and times, from the call, the first shown image and the moment the
 * strip holds `thumbs` decoded thumbnails (null when that did not happen within the time limit).
 */
function openAndTime(app: App, folder: string, thumbs: number, limitMs: number) {
  return app.run<{ first: number; last: number | null; shownThumbs: number }>(`
    const before = document.querySelector('.main-image')?.getAttribute('src') ?? null
    const t0 = performance.now()
    let first = 0
    root.browser.loadFolder(args.folder)
    return await new Promise((resolve) => {
      const tick = () => {
        const now = performance.now() - t0
        const img = document.querySelector('.main-image')
        if (!first && img && img.getAttribute('src') !== before && img.complete && img.naturalWidth > 0) first = now
        const ready = [...document.querySelectorAll('.thumb-img')].filter((i) => i.complete && i.naturalWidth > 0).length
        if (first && ready >= args.thumbs) return resolve({ first, last: now, shownThumbs: ready })
        if (now > args.limitMs) return resolve({ first, last: null, shownThumbs: ready })
        requestAnimationFrame(tick)
      }
      tick()
    })`, { folder, thumbs, limitMs })
}

/** Moves to an index and times, from the call, the new picture decoded on the stage. */
function moveAndTime(app: App, index: number) {
  return app.run<number>(`
    const before = document.querySelector('.main-image')?.getAttribute('src')
    const t0 = performance.now()
    root.viewer.stage.goToIndex(args.index)
    return await new Promise((resolve) => {
      const tick = () => {
        const img = document.querySelector('.main-image')
        if (img && img.getAttribute('src') !== before && img.complete && img.naturalWidth > 0) {
          return resolve(performance.now() - t0)
        }
        if (performance.now() - t0 > 60000) return resolve(-1)
        requestAnimationFrame(tick)
      }
      tick()
    })`, { index })
}

it('viewer figures', async () => {
  const report = benchReport('viewer')
  const say = report.say
  const home = makeHome()
  let app = await startApp({ home })
  await app.browser.setTimeout({ script: 600_000 })
  try {
    // 500 images of 1600 x 1200 (distinct paths; one content).
    const many = join(home, 'Pictures', 'many')
    mkdirSync(many, { recursive: true })
    photo(join(many, 'img0000.jpg'), 1600, 1200, 1)
    for (let i = 1; i < 500; i++) copyFileSync(join(many, 'img0000.jpg'), join(many, `img${String(i).padStart(4, '0')}.jpg`))
    const cold = await openAndTime(app, many, 500, 240_000)
    say(`500-image folder, cold cache: first image ${cold.first.toFixed(0)} ms; last thumbnail ${cold.last === null ? `not reached (${cold.shownThumbs} shown)` : `${cold.last.toFixed(0)} ms`}`)
    // The same folder in a later run: the thumbnails are read from the cache.
    await app.stop()
    app = await startApp({ home })
    await app.browser.setTimeout({ script: 600_000 })
    const warm = await openAndTime(app, many, 500, 120_000)
    say(`500-image folder, thumbnails cached: first image ${warm.first.toFixed(0)} ms; last thumbnail ${warm.last === null ? `not reached (${warm.shownThumbs} shown)` : `${warm.last.toFixed(0)} ms`}`)

    // Next image: 12 MP JPEGs.
    const big = join(home, 'Pictures', 'big')
    mkdirSync(big, { recursive: true })
    for (let i = 0; i < 6; i++) photo(join(big, `p${i}.jpg`), 4000, 3000, 10 + i)
    // Wait for the folder's thumbnail pass to end: the core runs one command at a time.
    await openAndTime(app, big, 6, 120_000)
    const jpegTimes: number[] = []
    for (let i = 1; i < 6; i++) jpegTimes.push(await moveAndTime(app, i))
    say(`next 12 MP JPEG shown: median ${median(jpegTimes).toFixed(0)} ms (runs: ${jpegTimes.map((x) => x.toFixed(0)).join(', ')})`)

    // HEIC: 12 MP, one per folder, so that no thumbnail pass converts it first. Opening the folder
    // shows it before the pass starts: the first view converts, the second reads the rendition.
    const src = join(home, 'heic-src.jpg')
    photo(src, 4000, 3000, 42)
    const heicFolders: string[] = []
    for (let i = 0; i < 3; i++) {
      const folder = join(home, 'Pictures', `heic${i}`)
      mkdirSync(folder, { recursive: true })
      execFileSync('heif-enc', ['-q', String(60 + i), '-o', join(folder, 'h.heic'), src], { stdio: 'ignore' })
      heicFolders.push(folder)
    }
    const firstViews: number[] = []
    for (const folder of heicFolders) firstViews.push((await openAndTime(app, folder, 0, 120_000)).first)
    const again: number[] = []
    for (const folder of heicFolders) again.push((await openAndTime(app, folder, 0, 120_000)).first)
    say(`12 MP HEIC folder opened to the image shown, first view (conversion): median ${median(firstViews).toFixed(0)} ms (runs: ${firstViews.map((x) => x.toFixed(0)).join(', ')})`)
    say(`the same, second view (rendition from the cache): median ${median(again).toFixed(0)} ms (runs: ${again.map((x) => x.toFixed(0)).join(', ')})`)
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 900_000)

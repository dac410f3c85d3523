// Memory benchmark (not a test): the resident size (PSS) of the program, its web process and its
// network process while browsing the 12-24 MP JPEGs and then all 500 photos of bench/peers'
// folder, step by step, with the object URLs the page holds at each point. Needs the photos that
// `make bench-peers` makes (in $PEERS_WORK, or <build>/bench-peers); skipped without them.
// MEMORY_STEPS=n stops after n photos; MEMORY_MAPPINGS=1 adds where the web process' size lies,
// and the main process' threads and malloc arenas (glibc's own report, read through gdb when it
// is installed). Figures go to stdout and to build/bench-results/memory.txt.
import { execFileSync } from 'node:child_process'
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { countObjectUrls, processPss, programPid, pssByMapping, stepThrough, webProcesses } from './page_drive'
import { openFolder, userDrawing } from './page_figures'

const WORK = process.env.PEERS_WORK ?? join(__dirname, '..', 'build', 'bench-peers')
const PACE_MS = Number(process.env.MEMORY_PACE_MS ?? 0)
/** Photos of the 500 stepped through (fewer for a quick look). */
const STEPS = Number(process.env.MEMORY_STEPS ?? 500)

/** The main process' threads, and its malloc arenas from glibc's own report (malloc_info, called
 *  through gdb): their number, the bytes they hold from the system, and the bytes free in them. */
function mainAllocator(pid: number): string {
  const threads = readdirSync(`/proc/${pid}/task`).length
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
  const anon = `anonymous ${(Number(/^Pss_Anon:\s+(\d+)/m.exec(rollup)?.[1] ?? NaN) / 1024).toFixed(0)} MB, `
  const file = join(tmpdir(), `yarvo-malloc-${pid}.xml`)
  try {
    execFileSync('gdb', ['-p', String(pid), '-batch', '-nx',
      '-ex', `call (int)malloc_info(0, (void*)fopen("${file}", "w"))`, '-ex', 'call (int)fflush(0)'],
      { stdio: 'ignore', timeout: 60_000 })
    const xml = readFileSync(file, 'utf8')
    rmSync(file, { force: true })
    const arenas = (xml.match(/<heap nr=/g) ?? []).length
    const summary = xml.slice(xml.lastIndexOf('</heap>'))
    const size = (kind: string) => Number(new RegExp(`<${kind}" size="(\\d+)"`).exec(summary)?.[1] ?? NaN)
    const mb = (n: number) => (n / 2 ** 20).toFixed(0)
    return anon + `threads ${threads}, arenas ${arenas}, held from the system ${mb(size('system type="current'))} MB, ` +
      `free in the arenas ${mb(size('total type="fast" count="\\d+') + size('total type="rest" count="\\d+'))} MB, ` +
      `mmapped ${mb(size('total type="mmap" count="\\d+'))} MB`
  } catch {
    return anon + `threads ${threads} (no allocator report without gdb)`
  }
}

const pageCounts = (app: App) =>
  app.run<{ urls: number; thumbs: number; imgs: number }>(`
    return { urls: window.__liveUrls.size, thumbs: Object.keys(root.viewer.thumbnails.thumbnails.value).length,
      imgs: document.images.length }`)

it.skipIf(!existsSync(join(WORK, 'photos')))('memory while browsing 500 photos', async () => {
  const { say, save } = benchReport('memory')
  const home = makeHome()
  const app = await startApp({ home, env: userDrawing() })
  try {
    await app.browser.setTimeout({ script: 900_000 })
    await countObjectUrls(app)
    const pid = programPid(home)
    if (!pid) throw new Error('the program was not found')
    const point = async (label: string) => {
      const p = processPss(pid)
      const c = await pageCounts(app)
      say(`${label.padEnd(28)} web ${p.web.toFixed(0).padStart(5)} MB  main ${p.main.toFixed(0).padStart(4)} MB  ` +
        `network ${p.network.toFixed(0).padStart(3)} MB  other ${p.other.toFixed(0).padStart(3)} MB  ` +
        `all ${p.total.toFixed(0).padStart(5)} MB  | object URLs ${c.urls}, thumbnails ${c.thumbs}, img elements ${c.imgs}`)
      if (process.env.MEMORY_MAPPINGS) {
        for (const web of webProcesses(pid)) {
          const top = pssByMapping(web).slice(0, 6).map(([n, mb]) => `${n.replace(/^.*\//, '')} ${mb.toFixed(0)}`)
          say(`    web process by mapping (MB): ${top.join(', ')}`)
        }
        const top = pssByMapping(pid).slice(0, 6).map(([n, mb]) => `${n.replace(/^.*\//, '')} ${mb.toFixed(0)}`)
        say(`    main process by mapping (MB): ${top.join(', ')}`)
        say(`    main process: ${mainAllocator(pid)}`)
      }
    }
    await point('started')
    const big = join(WORK, 'big')
    const bigCount = readdirSync(big).length
    await openFolder(app, big, bigCount, 120_000)
    await stepThrough(app, 1, bigCount, PACE_MS)
    await point(`${bigCount} photos of 12-24 MP`)
    const photos = join(WORK, 'photos')
    await openFolder(app, photos, 500, 240_000)
    await point('500-photo folder opened')
    let at = 1
    for (const upTo of [40, 100, 250, 500].filter((n) => n <= STEPS)) {
      for (; at < upTo; at = Math.min(at + 50, upTo)) await stepThrough(app, at, Math.min(at + 50, upTo), PACE_MS)
      await point(`after ${upTo} photos`)
    }
    await new Promise((r) => setTimeout(r, 10_000))
    await point('10 s later, idle')
  } finally {
    save()
    await app.stop()
    removeHome(home)
  }
}, 1_500_000)

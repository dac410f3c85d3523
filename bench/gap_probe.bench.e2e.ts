// Where the page's main thread stalls while a 500-photo folder opens (not a test): the folder is
// opened from scratch, then from the cache in a new run, then each 12 MP HEIC is shown, then the
// folder is stepped through; every main-thread
// gap over 50 ms is printed with the step it fell in. With GAP_PERF=<file prefix>, the web
// process is sampled by perf around each opening (the samples are read by bench/gap_perf.py;
// GAP_DWARF=1 records call stacks too); GAP_RUNS (default 3) sets the cached openings;
// GAP_HEIC_ONLY=1 opens only the HEIC folders; GAP_BROWSE=1 steps through all 500 photos at full
// speed instead of 40 at 0.1 s.
// Run with YARVO_BENCH=1 PEERS_WORK=... YARVO_BIN=... ./e2e/run.sh bench/gap_probe.bench.e2e.ts;
// needs the photos of bench/peers (PEERS_WORK, default build/bench-peers).
import { spawn, type ChildProcess } from 'node:child_process'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { browseAll, programPid, stepThrough } from './page_drive'
import { openFolder, userDrawing, watchPage, type Gap } from './page_figures'

const work = process.env.PEERS_WORK ?? join(__dirname, '..', 'build', 'bench-peers')
const perfPrefix = process.env.GAP_PERF

function webProcess(pid: number): number | null {
  for (const c of readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) {
    try {
      if (readFileSync(`/proc/${c}/cmdline`, 'utf8').split('\0')[0].endsWith('WebKitWebProcess')) return Number(c)
    } catch {
      /* gone */
    }
  }
  return null
}

async function sampled<T>(app: App, home: string, name: string, body: () => Promise<T>): Promise<T> {
  let perf: ChildProcess | null = null
  if (perfPrefix) {
    const web = webProcess(programPid(home)!)
    perf = spawn('perf', ['record', '-F', '2000', ...(process.env.GAP_DWARF ? ['--call-graph', 'dwarf,16384'] : ['-g']), '-p', String(web), '-o', `${perfPrefix}-${name}.data`], { stdio: 'ignore' })
    await new Promise((r) => setTimeout(r, 500))
  }
  try {
    return await body()
  } finally {
    if (perf) {
      perf.kill('SIGINT')
      await new Promise((r) => (perf!.exitCode !== null ? r(null) : perf!.once('exit', r)))
    }
  }
}

async function phase(app: App, name: string) {
  await app.run(`Object.assign(window.__peersWatch, { gap: 0, gaps: [] }); window.__peersWatch.setPhase(args)`, name)
}
const gapsOf = (app: App) => app.run<Gap[]>(`return window.__peersWatch.gaps`)
const show = (gaps: Gap[]) => gaps.map((g) => `  ${g.gap} ms  ${g.phase} +${g.at}`).join('\n') || '  none'

it('opens a 500-photo folder from scratch and cached, then steps', async () => {
  const home = makeHome()
  const photos = join(work, 'photos')
  let app = await startApp({ home, env: userDrawing() })
  try {
    await app.browser.setTimeout({ script: 600_000 })
    await watchPage(app)
    const heicOnly = !!process.env.GAP_HEIC_ONLY
    if (!heicOnly) {
      await phase(app, 'cold')
      const cold = await sampled(app, home, 'cold', () => openFolder(app, photos, 500, 120_000))
      console.log(`from scratch: ${JSON.stringify(cold)}\n${show(await gapsOf(app))}`)
      for (let run = 1; run <= Number(process.env.GAP_RUNS ?? 3); run++) {
        await app.stop()
        app = await startApp({ home, env: userDrawing() })
        await app.browser.setTimeout({ script: 600_000 })
        await watchPage(app)
        await new Promise((r) => setTimeout(r, 1000))
        await phase(app, 'cached')
        const warm = await sampled(app, home, `cached${run}`, () => openFolder(app, photos, 500, 120_000))
        console.log(`cached ${run}: ${JSON.stringify(warm)}\n${show(await gapsOf(app))}`)
    }
    }
    for (const folder of readdirSync(join(work, 'heic')).sort()) {
      await phase(app, `heic ${folder}`)
      // Sampled until the page has settled after the first photo (its follow-up work included).
      const heic = await sampled(app, home, `heic-${folder}`, async () => {
        const opened = await openFolder(app, join(work, 'heic', folder), 0, 120_000)
        await new Promise((r) => setTimeout(r, 1500))
        return opened
      })
      console.log(`HEIC ${folder}: first ${heic.first}\n${show(await gapsOf(app))}`)
    }
    if (heicOnly) return
    await openFolder(app, photos, 500, 120_000)
    await phase(app, 'steps')
    if (process.env.GAP_BROWSE) {
      // All 500 as fast as they come, as bench/peers browses them.
      await sampled(app, home, 'steps', () => browseAll(app, 500))
      console.log(`browsing 500 photos:\n${show(await gapsOf(app))}`)
    } else {
      await sampled(app, home, 'steps', () => stepThrough(app, 1, 40, 100))
      console.log(`stepping 40 photos:\n${show(await gapsOf(app))}`)
    }
  } finally {
    await app.stop()
    removeHome(home)
  }
}, 900_000)

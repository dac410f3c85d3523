// Driving the program's page for the benchmarks: stepping through a folder's photos
// through the page's own calls, each timed in the page; finding the program's processes and their
// resident size.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import type { App } from '../e2e/harness'

/** Opens a folder from the page; the time from the call to its first picture decoded on the stage
 *  (-1 when not within two minutes). */
export function openAndTime(app: App, folder: string) {
  return app.run<number>(`
    const before = document.querySelector('.main-image')?.getAttribute('src') ?? null
    const t0 = performance.now()
    root.browser.loadFolder(args.folder)
    return await new Promise((resolve) => {
      const tick = () => {
        const now = performance.now() - t0
        const img = document.querySelector('.main-image')
        if (img && img.getAttribute('src') !== before && img.complete && img.naturalWidth > 0) return resolve(now)
        if (now > 120000) return resolve(-1)
        requestAnimationFrame(tick)
      }
      tick()
    })`, { folder })
}

/** Steps through the folder's photos from..to-1 at one call every `paceMs`, each timed from the
 *  call to the new photo decoded on the stage. */
export function stepThrough(app: App, from: number, to: number, paceMs: number) {
  return app.run<number[]>(`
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

/** Steps through photos 1..count-1 as fast as they come (pace 0), in pieces of 50: one script
 *  call must end within the driver's request time limit. Each step's time, as stepThrough. */
export async function browseAll(app: App, count: number): Promise<number[]> {
  const times: number[] = []
  for (let from = 1; from < count; from += 50) times.push(...(await stepThrough(app, from, Math.min(from + 50, count), 0)))
  return times
}

export const median = (xs: number[]) => {
  const ok = xs.filter((x) => x >= 0).sort((a, b) => a - b)
  return ok.length ? ok[Math.floor(ok.length / 2)] : null
}

/** The program started by the driver for this HOME: found by the debug-log path in its environment. */
export function programPid(home: string): number | null {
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

/** Proportional set size in MB of the program and its helper processes, by kind: the program
 *  itself, WebKit's web process(es), its network process, and anything else it started (the
 *  sandbox launcher, the bus proxy). */
export interface ProcessPss {
  main: number
  web: number
  network: number
  other: number
  total: number
}

export function processPss(pid: number): ProcessPss {
  const pss: ProcessPss = { main: 0, web: 0, network: 0, other: 0, total: 0 }
  const walk = (p: number) => {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))
      const mb = m ? Number(m[1]) / 1024 : 0
      const program = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0]
      const kind = p === pid ? 'main' : /WebKitWebProcess$/.test(program) ? 'web' : /WebKitNetworkProcess$/.test(program) ? 'network' : 'other'
      pss[kind] += mb
      pss.total += mb
      for (const c of readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) walk(Number(c))
    } catch {
      /* ended meanwhile */
    }
  }
  walk(pid)
  return pss
}

/** Where a process' resident size lies: PSS in MB by mapping (file, [heap], [stack]; anonymous
 *  mappings grouped by size), largest first. */
export function pssByMapping(pid: number): [string, number][] {
  const sums = new Map<string, number>()
  let name = ''
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line)
    if (head) {
      const mb = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 2 ** 20
      name = head[3] || `[anon ${mb >= 64 ? '>=64' : mb >= 8 ? '8-64' : mb >= 1 ? '1-8' : '<1'} MB]`
      continue
    }
    const pss = /^Pss:\s+(\d+)/.exec(line)
    if (pss) sums.set(name, (sums.get(name) ?? 0) + Number(pss[1]) / 1024)
  }
  return [...sums].sort((a, b) => b[1] - a[1])
}

/** The web processes among a program's descendants. */
export function webProcesses(pid: number): number[] {
  const found: number[] = []
  const walk = (p: number) => {
    try {
      if (/WebKitWebProcess$/.test(readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0])) found.push(p)
      for (const c of readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) walk(Number(c))
    } catch {
      /* ended meanwhile */
    }
  }
  walk(pid)
  return found
}

/** Counts the object URLs the page makes and has not revoked (from now on). */
export function countObjectUrls(app: App) {
  return app.run(`
    if (window.__liveUrls) return
    const live = new Set()
    const make = URL.createObjectURL.bind(URL), revoke = URL.revokeObjectURL.bind(URL)
    URL.createObjectURL = (o) => { const u = make(o); live.add(u); return u }
    URL.revokeObjectURL = (u) => { live.delete(u); revoke(u) }
    window.__liveUrls = live`)
}

/** PSS and RSS of one process in MB, from its smaps_rollup (0 when it ended). */
export function rollupOf(pid: number): { pss: number; rss: number } {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    const kb = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0)
    return { pss: kb('Pss') / 1024, rss: kb('Rss') / 1024 }
  } catch {
    return { pss: 0, rss: 0 }
  }
}

// What fills each of the page's main-thread gaps over 40 ms while a 500-photo folder opens (not a
// test): the page records its frames (animation-frame callbacks), its DOM changes (a mutation
// observer: when each patch landed and how many nodes it added or removed) and its requests to
// the core (start and answer), and every gap is printed with what ran inside it. Script that
// patches the DOM shows as time before a mutation; style, layout and paint as time after the
// frame callback. The folder is opened from scratch, then again in a new run (the start-up
// reopens it first, and the page opens it once more, as bench/peers does), then stepped through;
// the folder tree is opened and closed on the way.
// Run with YARVO_BENCH=1 PEERS_WORK=... YARVO_BIN=... ./e2e/run.sh bench/gap_frames.bench.e2e.ts
import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'
import { stepThrough } from './page_drive'
import { openFolder, userDrawing } from './page_figures'

const work = process.env.PEERS_WORK ?? join(__dirname, '..', 'build', 'bench-peers')
const least = Number(process.env.GAP_LEAST ?? 40)

async function record(app: App) {
  await app.run(`
    if (window.__frames) return
    const log = []
    const at = () => Math.round(performance.now() * 10) / 10
    let last = performance.now()
    setInterval(() => { const now = performance.now(); log.push(['tick', at(), Math.round(now - last - 10)]); last = now }, 10)
    const frame = () => { log.push(['frame', at()]); requestAnimationFrame(frame) }
    requestAnimationFrame(frame)
    new MutationObserver((records) => {
      let added = 0, removed = 0
      const names = new Map()
      for (const r of records) {
        added += r.addedNodes.length; removed += r.removedNodes.length
        for (const n of r.addedNodes) if (n.nodeType === 1) { const k = n.className?.baseVal ?? n.className ?? n.nodeName; names.set(k, (names.get(k) ?? 0) + 1) }
      }
      log.push(['dom', at(), 'attr/text ' + records.filter((r) => r.type !== 'childList').length + ' +' + added + ' -' + removed + ' ' + [...names].slice(0, 6).map(([k, v]) => k + 'x' + v).join(',')])
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true })
    const fetch0 = window.fetch
    window.fetch = function (input, init) {
      const url = String(input?.url ?? input)
      const name = url.replace(/^.*?\\/\\/[^/]+/, '').slice(0, 60) + (init?.body && typeof init.body === 'string' ? ' ' + init.body.slice(0, 60) : '')
      log.push(['req', at(), name])
      const p = fetch0.apply(this, arguments)
      p.then(() => log.push(['ans', at(), name]), () => {})
      return p
    }
    const app = window.__yarvo_root?.$?.appContext?.app
    const skip = new Set(['ThumbnailImage', 'TreeItem', 'ToolButton', 'Icon'])
    const named = (vm) => vm.$options.name || vm.$options.__name || '?'
    const hook = (what) => function () { const n = named(this); if (!skip.has(n)) log.push(['vue', at(), what + ' ' + n]) }
    if (app) app.mixin({ beforeCreate: hook('create'), mounted: hook('mounted'), beforeUpdate: hook('update'), updated: hook('updated') })
    const inst = window.__yarvo_root?.$
    if (inst) {
      const render = inst.render
      inst.render = function (...a) { log.push(['vue', at(), 'render App']); const out = render.apply(this, a); log.push(['vue', at(), 'rendered App']); return out }
      ;(inst.bu ??= []).push(() => log.push(['vue', at(), 'update App']))
      ;(inst.u ??= []).push(() => log.push(['vue', at(), 'updated App']))
    }
    window.__frames = log`)
}

async function report(app: App, title: string) {
  const log = await app.run<[string, number, unknown][]>(`const l = window.__frames.splice(0); return l`)
  const out: string[] = [title]
  for (let i = 0; i < log.length; i++) {
    const e = log[i]
    if (e[0] !== 'tick' || (e[2] as number) < least) continue
    const end = e[1]
    const start = end - (e[2] as number) - 10
    out.push(`  gap ${e[2]} ms ending at ${end}`)
    for (let j = i - 1; j >= 0 && log[j][1] >= start - 12; j--) if (log[j][0] === 'tick') { out.push(`    (tick at ${log[j][1]})`); break }
    for (const f of log) if (f[0] !== 'tick' && f[1] >= start - 12 && f[1] <= end) out.push(`    +${(f[1] - start).toFixed(1)} ${f[0]} ${f[2] ?? ''}`)
  }
  console.log(out.join('\n'))
}

it('records what runs in each gap while a 500-photo folder opens', async () => {
  const home = makeHome()
  const photos = join(work, 'photos')
  let app = await startApp({ home, env: userDrawing() })
  try {
    await app.browser.setTimeout({ script: 600_000 })
    await record(app)
    await new Promise((r) => setTimeout(r, 500))
    await report(app, 'before opening')
    const cold = await openFolder(app, photos, 500, 120_000)
    await report(app, `from scratch ${JSON.stringify(cold)}`)
    for (let run = 1; run <= Number(process.env.GAP_RUNS ?? 2); run++) {
      await app.stop()
      app = await startApp({ home, env: userDrawing() })
      await app.browser.setTimeout({ script: 600_000 })
      await record(app)
      // GAP_SETTLE=0 opens the folder again while the start-up still reopens it, as bench/peers does.
      await new Promise((r) => setTimeout(r, Number(process.env.GAP_SETTLE ?? 1500)))
      await report(app, 'start-up reopening')
      const warm = await openFolder(app, photos, 500, 120_000)
      await report(app, `cached ${run} ${JSON.stringify(warm)}`)
    }
    for (const folder of readdirSync(join(work, 'heic')).sort()) {
      const heic = await openFolder(app, join(work, 'heic', folder), 0, 120_000)
      await new Promise((r) => setTimeout(r, 1500))
      await report(app, `HEIC ${folder} ${JSON.stringify(heic)}`)
    }
    await openFolder(app, photos, 500, 120_000)
    await report(app, 'the photos again')
    // The folder tree opened (its rows are made then) and closed again.
    await app.browser.keys(['t'])
    await new Promise((r) => setTimeout(r, 1000))
    await report(app, 'tree opened')
    await app.browser.keys(['t'])
    await new Promise((r) => setTimeout(r, 500))
    await report(app, 'tree closed')
    for (let from = 1; from < 500; from += 50) await stepThrough(app, from, Math.min(from + 50, 500), 0)
    await report(app, 'browsing')
  } finally {
    await app.stop()
    removeHome(home)
  }
}, 900_000)

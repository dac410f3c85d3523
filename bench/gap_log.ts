// What fills the page's main-thread gaps, for the benchmarks that drive the real program: the page
// records its frames (animation-frame callbacks), its DOM changes (a mutation observer: when each
// patch landed and how many nodes it added or removed), its requests to the core (start and
// answer) and its components' renders, and every gap over `least` ms is printed with what ran in it.
// Script that patches the DOM shows as time before a mutation; style, layout and paint as time
// after the frame callback.
import type { App } from '../e2e/harness'

/** Starts recording in the page (once per page). */
export async function recordFrames(app: App) {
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
    const app = driver.app
    const skip = new Set(['ThumbnailTile', 'TreeItem', 'TreeRow', 'ToolButton', 'Icon'])
    const named = (vm) => vm.$options.name || vm.$options.__name || '?'
    const hook = (what) => function () { const n = named(this); if (!skip.has(n)) log.push(['vue', at(), what + ' ' + n]) }
    if (app) app.mixin({ beforeCreate: hook('create'), mounted: hook('mounted'), beforeUpdate: hook('update'), updated: hook('updated') })
    const inst = driver.component?.$
    if (inst) {
      const render = inst.render
      inst.render = function (...a) { log.push(['vue', at(), 'render App']); const out = render.apply(this, a); log.push(['vue', at(), 'rendered App']); return out }
      ;(inst.bu ??= []).push(() => log.push(['vue', at(), 'update App']))
      ;(inst.u ??= []).push(() => log.push(['vue', at(), 'updated App']))
    }
    window.__frames = log`)
}

/** Prints every gap over `least` ms since the last report, with what ran inside it, and starts over. */
export async function reportFrames(app: App, title: string, least = 40) {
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

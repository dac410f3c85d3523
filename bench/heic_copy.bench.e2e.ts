// A HEIC's first view (not a test), two ways on fresh photos: in the core, as the page asks for
// it (the screen copy for a 1600 x 900 stage and the rendition asked for together, and the copy
// asked once more when the first was refused), timed in the page from the calls to the last
// answer; and whole, a folder of the one photo opened from the page and timed to its picture
// decoded on the stage. With HEIC_COPY_BASELINE
// naming another build's program, both programs run side by side and take turns on the same
// photos, so that a loaded machine weighs on both alike. The photos are bench/peers' 12 MP HEICs
// (HEIC_BENCH_DIR, default build/bench-peers/heic), each copied under a new name for every view.
//   YARVO_BENCH=1 YARVO_BIN=$PWD/build/driven/yarvo-viewer HEIC_COPY_BASELINE=/other/yarvo-viewer \
//     ./e2e/run.sh bench/heic_copy.bench.e2e.ts
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { openAndTime } from './page_drive'
import { benchReport, median } from './report'
import { removeHome, startApp, type App } from '../e2e/harness'

const ROUNDS = Number(process.env.HEIC_COPY_ROUNDS ?? 12)
const DIR = process.env.HEIC_BENCH_DIR ?? join(__dirname, '..', 'build', 'bench-peers', 'heic')

interface View {
  copied: boolean
  copy: number
  rendition: number
  done: number
}

function firstView(app: App, path: string): Promise<View> {
  return app.run<View>(`
    const t0 = performance.now()
    const since = () => performance.now() - t0
    const askCopy = () => bridge.service('image:screen_copy', { path: args, width: 1600, height: 900 })
      .then((answer) => ({ ok: answer.byteLength > 16, t: since() }), () => ({ ok: false, t: since() }))
    const [copy, rendition] = await Promise.all([askCopy(), bridge.service('image:rendition', { path: args }).then(since)])
    const again = copy.ok ? copy : await askCopy()
    return { copied: copy.ok, copy: copy.t, rendition, done: Math.max(again.t, rendition) }`, path)
}

it('HEIC first view in the core', async () => {
  const report = benchReport('heic_copy')
  const photos = readdirSync(DIR).sort().map((d) => join(DIR, d, 'h.heic')).filter(existsSync)
  if (photos.length === 0) throw new Error(`no HEIC photos under ${DIR} (make them with bench/peers)`)
  const builds: [string, string | undefined][] = [['this build', undefined]]
  if (process.env.HEIC_COPY_BASELINE) builds.push(['baseline', process.env.HEIC_COPY_BASELINE])
  const apps: App[] = []
  const views = builds.map(() => [] as View[])
  const shown = builds.map(() => [] as number[])
  try {
    for (const [, binary] of builds) {
      // Each a plain instance of its own (no session bus), or the second would hand over to the first.
      const app = await startApp({ binary, env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' } })
      await app.browser.setTimeout({ script: 300_000 })
      apps.push(app)
    }
    for (let round = 0; round < ROUNDS; round++) {
      // Turns alternate which build goes first.
      const order = builds.map((_, i) => i)
      if (round % 2) order.reverse()
      for (const i of order) {
        const folder = join(apps[i].home, 'Pictures', 'heic')
        mkdirSync(folder, { recursive: true })
        const path = join(folder, `r${round}.heic`)
        copyFileSync(photos[round % photos.length], path)
        views[i].push(await firstView(apps[i], path))
        // One photo per folder, so that no thumbnail pass converts it before it is shown.
        const own = join(apps[i].home, 'Pictures', `shown${round}`)
        mkdirSync(own, { recursive: true })
        copyFileSync(photos[round % photos.length], join(own, 'h.heic'))
        shown[i].push(await openAndTime(apps[i], own))
      }
    }
  } finally {
    for (const app of apps) {
      await app.stop()
      removeHome(app.home)
    }
  }
  for (const [i, [name]] of builds.entries()) {
    const v = views[i]
    const m = (pick: (x: View) => number) => median(v.map(pick)).toFixed(0)
    report.say(
      `${name}: first view on the stage ${median(shown[i]).toFixed(0)} ms ` +
        `(median of ${shown[i].length}: ${shown[i].map((x) => x.toFixed(0)).join(', ')})`,
    )
    report.say(
      `${name}: all answers ${m((x) => x.done)} ms, copy ${m((x) => x.copy)} ms, rendition ${m((x) => x.rendition)} ms ` +
        `(medians of ${v.length}; first copy answered ${v.filter((x) => x.copied).length} times; ` +
        `all answers: ${v.map((x) => x.done.toFixed(0)).join(', ')})`,
    )
  }
  report.save()
}, 1_200_000)

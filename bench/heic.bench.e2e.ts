// HEIC benchmark (not a test), quick enough to run alone: a 12 MP HEIC, one per folder, opened
// from the page and timed from the call to the picture decoded on the stage; first view (the
// rendition is made) and again (the rendition is read from the cache). Two kinds, reported apart:
// HEICs encoded as one picture (those of bench/peers when HEIC_BENCH_DIR names their folder,
// <build>/bench-peers/heic, else made here) and HEICs written as phone cameras write them, a grid
// of 512 x 512 tiles (bench/heic_grid.py), made here from the same picture.
// Each round starts the program with a fresh HOME. Figures go to stdout and to
// build/bench-results/heic.txt.
//   YARVO_BIN=$PWD/build/driven/yarvo-viewer YARVO_BENCH=1 ./e2e/run.sh bench/heic.bench.e2e.ts
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { it } from 'vitest'
import { openAndTime } from './page_drive'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp, type App } from '../e2e/harness'

const ROUNDS = Number(process.env.HEIC_BENCH_ROUNDS ?? 3)
const vips = (...args: string[]) => execFileSync('vips', args, { stdio: 'ignore' })
const GRID_SCRIPT = join(dirname(fileURLToPath(import.meta.url)), 'heic_grid.py')

/** Three 12 MP HEICs of one picture each (bench/peers' when given, else made from smooth noise),
 *  and three of the same picture as grids of tiles. */
function heicSources(scratch: string): { single: string[]; grid: string[] } {
  const given = process.env.HEIC_BENCH_DIR
  const source = join(scratch, 'src.png')
  let single: string[]
  if (given && existsSync(given)) {
    single = readdirSync(given).sort().map((d) => join(given, d, 'h.heic')).filter(existsSync)
    vips('extract_band', single[0], source, '0', '--n', '3')
  } else {
    const [p, l, j] = ['p', 'l', 'j'].map((k) => join(scratch, `${k}.v`))
    vips('perlin', p, '4000', '3000', '--cell-size', '64', '--seed', '42')
    vips('linear', p, l, '120', '128')
    vips('bandjoin', `${l} ${l} ${l}`, j)
    vips('cast', j, source, 'uchar')
    single = [0, 1, 2].map((i) => {
      const out = join(scratch, `h${i}.heic`)
      execFileSync('heif-enc', ['-q', String(78 + 2 * i), '-o', out, source], { stdio: 'ignore' })
      return out
    })
  }
  const grid = [0, 1, 2].map((i) => {
    const out = join(scratch, `g${i}.heic`)
    execFileSync('python3', [GRID_SCRIPT, source, out, '--quality', String(78 + 2 * i)], { stdio: 'ignore' })
    return out
  })
  return { single, grid }
}

it('HEIC figures', async () => {
  const report = benchReport('heic')
  const kinds = ['single', 'grid'] as const
  const first = { single: [] as number[], grid: [] as number[] }
  const again = { single: [] as number[], grid: [] as number[] }
  const scratch = makeHome()
  try {
    const sources = heicSources(scratch)
    for (let round = 0; round < ROUNDS; round++) {
      const home = makeHome()
      let app: App | undefined
      try {
        const folders = kinds.map((kind) =>
          sources[kind].map((s, i) => {
            const folder = join(home, 'Pictures', `${kind}${i}`)
            mkdirSync(folder, { recursive: true })
            copyFileSync(s, join(folder, 'h.heic'))
            return folder
          }),
        )
        app = await startApp({ home })
        await app.browser.setTimeout({ script: 300_000 })
        for (const [k, kind] of kinds.entries()) {
          for (const folder of folders[k]) first[kind].push(await openAndTime(app, folder))
          for (const folder of folders[k]) again[kind].push(await openAndTime(app, folder))
        }
      } finally {
        await app?.stop()
        removeHome(home)
      }
    }
  } finally {
    removeHome(scratch)
  }
  const runs = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(', ')
  const label = { single: 'one picture', grid: 'grid of 512 px tiles' }
  for (const kind of kinds) {
    report.say(`12 MP HEIC (${label[kind]}) first view: median ${median(first[kind]).toFixed(0)} ms (runs: ${runs(first[kind])})`)
    report.say(`12 MP HEIC (${label[kind]}) from its rendition: median ${median(again[kind]).toFixed(0)} ms (runs: ${runs(again[kind])})`)
  }
  report.save()
}, 1_200_000)

// Drawing benchmark (not a test): WebKit's three drawing policies side by side, each from fresh
// starts to the page's first frame, and the time to paint a 12 MP JPEG once decoded. Under Xvfb
// the accelerated path draws in software. Run with `bench/run.sh <build-dir>`; figures go to
// stdout and to build/bench-results/drawing.txt.
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp } from '../e2e/harness'

function processStartEpochMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  const startTicks = Number(fields[19])
  const btime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))![1])
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim())
  return btime * 1000 + (startTicks * 1000) / hz
}

const vips = (...args: string[]) => execFileSync('vips', args, { stdio: 'ignore' })

it('drawing policy figures', async () => {
  const report = benchReport('drawing')
  const photos = makeHome()
  const pictures: string[] = []
  for (const seed of [1, 2]) {
    const base = join(photos, `p${seed}`)
    vips('perlin', `${base}.v`, '4000', '3000', '--cell-size', '64', '--seed', String(seed))
    vips('linear', `${base}.v`, `${base}-l.v`, '120', '128')
    vips('bandjoin', `${base}-l.v ${base}-l.v ${base}-l.v`, `${base}-j.v`)
    vips('cast', `${base}-j.v`, `${base}.jpg[Q=90]`, 'uchar')
    pictures.push(`${base}.jpg`)
  }
  for (const policy of ['on-demand', 'always', 'never']) {
    const env = { YARVO_DRAWING_POLICY: policy }
    const starts: number[] = []
    for (let i = 0; i < 5; i++) {
      const app = await startApp({ env })
      const pid = Number(execFileSync('pgrep', ['-n', '-f', process.env.YARVO_BIN!]).toString().trim())
      starts.push((await app.run<number>('return driver.firstFrame ?? 0')) - processStartEpochMs(pid))
      await app.stop()
      removeHome(app.home)
    }
    const app = await startApp({ env })
    try {
      // Decoded first, then timed from putting it on the page to the second frame after.
      const paints = await app.run<number[]>(`
        const urls = []
        for (const path of args) {
          const bytes = await bridge.invoke('read_file_bytes', { path })
          urls.push(URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' })))
        }
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()))
        const times = []
        let shown = null
        for (let i = 0; i < 8; i++) {
          const img = new Image()
          img.src = urls[i % 2]
          img.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;object-fit:contain;z-index:9999'
          await img.decode()
          const t0 = performance.now()
          if (shown) shown.replaceWith(img)
          else document.body.append(img)
          shown = img
          await frame()
          await frame()
          times.push(performance.now() - t0)
        }
        shown.remove()
        return times`, pictures)
      report.say(`${policy}: start to first frame median ${median(starts).toFixed(0)} ms (runs: ${starts.map((x) => x.toFixed(0)).join(', ')}); 12 MP JPEG painted median ${median(paints).toFixed(0)} ms (runs: ${paints.map((x) => x.toFixed(0)).join(', ')})`)
    } finally {
      await app.stop()
      removeHome(app.home)
    }
  }
  removeHome(photos)
  report.save()
}, 900_000)

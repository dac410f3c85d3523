// Bridge benchmark (not a test): start-up to the page's first frame, a 20 MB raw answer into an
// ArrayBuffer, and a 5 MB byte-list argument sent as raw bytes versus as a plain JSON array.
// Run with `bench/run.sh <build-dir>` (it starts the virtual display); figures go to stdout and
// to build/bench-results/bridge.txt.
import { execFileSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { randomBytes } from 'node:crypto'
import { it } from 'vitest'
import { benchReport, median } from './report'
import { makeHome, removeHome, startApp } from '../e2e/harness'

function processStartEpochMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  const startTicks = Number(fields[19]) // field 22 of the whole line
  const btime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))![1])
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim())
  return btime * 1000 + (startTicks * 1000) / hz
}

it('bridge figures', async () => {
  const report = benchReport('bridge')
  const say = report.say

  // Start-up to first frame, five fresh starts.
  const startups: number[] = []
  for (let i = 0; i < 5; i++) {
    const app = await startApp()
    const pid = Number(execFileSync('pgrep', ['-n', '-f', process.env.YARVO_BIN!]).toString().trim())
    const firstFrame = await app.run<number>('return driver.firstFrame ?? 0')
    startups.push(firstFrame - processStartEpochMs(pid))
    await app.stop()
    removeHome(app.home)
  }
  say(`start to first frame: median ${median(startups).toFixed(0)} ms (runs: ${startups.map((x) => x.toFixed(0)).join(', ')}; process start has 10 ms resolution)`)

  const home = makeHome()
  const app = await startApp({ home })
  try {
    const big = join(home, 'big.bin')
    writeFileSync(big, randomBytes(20 * 1024 * 1024))
    const reads = await app.run<number[]>(`
      const times = []
      for (let i = 0; i < 7; i++) {
        const t0 = performance.now()
        const buf = await bridge.invoke('read_file_bytes', { path: args.path })
        times.push(performance.now() - t0)
        if (buf.byteLength !== 20 * 1024 * 1024) throw 'short read ' + buf.byteLength
      }
      return times`, { path: big })
    const readMs = median(reads)
    say(`20 MB raw answer into an ArrayBuffer: median ${readMs.toFixed(1)} ms = ${(20 / (readMs / 1000)).toFixed(0)} MB/s (target >= 150)`)

    // A byte list for a command whose body refuses the path at once, so the figure is the
    // transport and the argument reading.
    const sends = await app.run<{ bin: number[]; json: number[] }>(`
      const data = new Uint8Array(5 * 1024 * 1024)
      for (let i = 0; i < data.length; i++) data[i] = (i * 31 + 7) & 255
      const call = (jpegData) => bridge.invoke('rotate_heic_to_jpeg', { path: '/nonexistent/x.txt', degrees: 90, jpegData })
      const bin = [], json = []
      for (let i = 0; i < 5; i++) {
        let t0 = performance.now(); await call(data); bin.push(performance.now() - t0)
        t0 = performance.now(); await call(Array.from(data)); json.push(performance.now() - t0)
      }
      return { bin, json }`)
    const binMs = median(sends.bin)
    const jsonMs = median(sends.json)
    say(`5 MB byte list as raw bytes: median ${binMs.toFixed(1)} ms = ${(5 / (binMs / 1000)).toFixed(0)} MB/s (target >= 200)`)
    say(`5 MB byte list as a JSON array: median ${jsonMs.toFixed(1)} ms; raw bytes are ${(jsonMs / binMs).toFixed(1)}x faster (target >= 20x)`)
  } finally {
    await app.stop()
    removeHome(home)
  }
  report.save()
}, 600_000)

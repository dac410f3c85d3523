// Screenshots of parts of the window for a person to look at: the web driver's picture of the
// whole window, cut to an element's box (the driver's own element pictures come out black under
// the virtual screen).
import { execFileSync } from 'node:child_process'
import { mkdirSync, rmSync } from 'node:fs'
import { dirname } from 'node:path'
import type { App } from './harness'

export async function saveElementScreenshot(app: App, selector: string, path: string) {
  mkdirSync(dirname(path), { recursive: true })
  const whole = `${path}.window.png`
  await app.browser.saveScreenshot(whole)
  const box = await app.run<number[]>(`
    const r = document.querySelector(args).getBoundingClientRect()
    const s = window.devicePixelRatio
    return [r.left * s, r.top * s, r.width * s, r.height * s].map(Math.round)`, selector)
  execFileSync('vips', ['crop', whole, path, ...box.map(String)])
  rmSync(whole)
}

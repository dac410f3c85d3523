// Screenshots of parts of the window for a person to look at: the web driver's picture of the
// whole window, cut to an element's box (the driver's own element pictures come out black under
// the virtual screen).
import { execFileSync } from 'node:child_process'
import { mkdirSync, rmSync } from 'node:fs'
import { dirname } from 'node:path'
import type { App } from './harness'

export async function saveElementScreenshot(app: App, selector: string, path: string) {
  mkdirSync(dirname(path), { recursive: true })
  const box = () =>
    app.run<{ box: number[]; moving: boolean }>(`
      const el = document.querySelector(args)
      // a picture counts once it is decoded; a fade of the stage around it counts as moving
      if (el instanceof HTMLImageElement) await el.decode().catch(() => {})
      const r = el.getBoundingClientRect()
      const s = window.devicePixelRatio
      const ending = document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)
      return {
        box: [r.left * s, r.top * s, r.width * s, r.height * s].map(Math.round),
        moving: el.getAnimations({ subtree: true }).length > 0 || ending.length > 0,
      }`, selector)
  // Panels slide open and pictures fade in: wait until the box has stopped moving.
  let last = await box()
  for (let i = 0; i < 50; i++) {
    await new Promise((r) => setTimeout(r, 100))
    const now = await box()
    if (!now.moving && !last.moving && now.box.join() === last.box.join()) break
    last = now
  }
  const whole = `${path}.window.png`
  await app.browser.saveScreenshot(whole)
  execFileSync('vips', ['crop', whole, path, ...last.box.map(String)])
  rmSync(whole)
}

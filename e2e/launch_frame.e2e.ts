// A launch with a photo shows it before the page is there: the window draws it where the page
// will lay it (the place the page told the last time), and stops once the page's own stage is on
// screen. Seen on the X screen, since the web view's screenshots never show the window's own
// drawing.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { BIN, homeEnv, makeHome, removeHome, webProcessOf, onRoot, poll, sleep, stopAndRemove, startApp, type App } from './harness'

const RED = [200, 40, 40]
const BLUE = [40, 60, 200]
const SCREEN = { width: 1600, height: 1000 }
/** The program's own build, beside the test build. */
const RELEASE_BIN = join(dirname(BIN), '..', 'yarvo-viewer')

type Box = { left: number; top: number; right: number; bottom: number }

/** Two solid 1200 × 900 JPEGs, a red and b blue, in a new folder under the HOME. */
function makeFolder(home: string): string {
  const dir = join(home, 'Pictures', 'two')
  mkdirSync(dir, { recursive: true })
  for (const [name, [r, g, b]] of [['a.jpg', RED], ['b.jpg', BLUE]] as const) {
    execFileSync('convert', ['-size', '1200x900', `xc:rgb(${r},${g},${b})`, join(dir, name)])
  }
  return dir
}

/** The X screen's pixels, RGB. */
function grabScreen(): Buffer {
  return execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 })
}

/** The box of the screen's pixels of `colour` (a few levels either way), or null. */
function boxOf(screen: Buffer, colour: readonly number[]): Box | null {
  let box: Box | null = null
  for (let y = 0; y < SCREEN.height; y += 1) {
    for (let x = 0; x < SCREEN.width; x += 1) {
      const at = (y * SCREEN.width + x) * 3
      if (Math.abs(screen[at] - colour[0]) > 12 || Math.abs(screen[at + 1] - colour[1]) > 12 || Math.abs(screen[at + 2] - colour[2]) > 12) continue
      if (!box) box = { left: x, top: y, right: x, bottom: y }
      else {
        box.left = Math.min(box.left, x)
        box.right = Math.max(box.right, x)
        box.top = Math.min(box.top, y)
        box.bottom = Math.max(box.bottom, y)
      }
    }
  }
  return box
}


/** Where the page lays the photo, in the window. */
const pagePicture = (app: App) =>
  onRoot<Box>(app, `
    const r = document.querySelector('.main-image').getBoundingClientRect()
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }`)

/** The screen point of the top-left of the window's inside (the program's only window). */
function windowOrigin(): { x: number; y: number } {
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Yarvo Viewer$']).toString().trim().split('\n')[0]
  const info = execFileSync('xwininfo', ['-id', id]).toString()
  const x = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)![1])
  const y = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)![1])
  return { x, y }
}

const fitted = (app: App) => onRoot<boolean>(app, `return root.viewer.pictureFitted.value && root.startup.started.value`)

let app: App | undefined
let started: ChildProcess | undefined
afterEach(async () => {
  if (started?.pid) {
    try {
      process.kill(-started.pid, 'SIGKILL')
    } catch {
      /* gone already */
    }
  }
  started = undefined
  await stopAndRemove(app)
  app = undefined
})

describe('the first frame of a launch', () => {
  it('with a photo shows it where the page lays it before the page is there, then gives way to the page', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    const kept = join(home, '.local/share/com.yarvo.viewer/stage-area.json')

    // A first launch: the page tells where its stage lays a picture, and the window keeps it.
    app = await startApp({ home, args: [join(dir, 'a.jpg')] })
    await poll(() => fitted(app!), (f) => f, 'the first photo fitted')
    const area = await poll(async () => (existsSync(kept) ? JSON.parse(readFileSync(kept, 'utf8')) : null), (a) => a !== null, 'the stage area kept')
    const measured = await onRoot<Record<string, unknown>>(app, `
      const r = document.querySelector('.image-wrapper').getBoundingClientRect()
      const w = document.querySelector('.image-wrapper')
      return { windowWidth: innerWidth, windowHeight: innerHeight, left: r.left, top: r.top + 48,
               right: innerWidth - r.left - w.clientWidth, bottom: innerHeight - r.top - w.clientHeight }`)
    expect(area).toMatchObject(measured)
    expect(area.upscale).toBe(false)
    const laid = await pagePicture(app)
    await app.stop()
    app = undefined

    // The next launch, by the program's own build (a web driver's session waits on a page held
    // still), with the page held still from its first moment: only the window draws.
    const program = spawn(RELEASE_BIN, [join(dir, 'a.jpg')], {
      env: { ...process.env, ...homeEnv(home) },
      stdio: 'ignore',
      detached: true,
    })
    started = program
    const pid = await webProcessOf(home)
    process.kill(pid, 'SIGSTOP')
    let early: Box | null
    try {
      early = await poll(async () => boxOf(grabScreen(), RED), (box) => box !== null, 'the photo drawn by the window', 100)
    } finally {
      process.kill(pid, 'SIGCONT')
    }
    const drawnAt = Date.now()
    // Within a pixel of where the page lays the same photo (the last pixel drawn is one short of
    // the right and bottom edges).
    const origin = windowOrigin()
    expect(Math.abs(early!.left - origin.x - laid.left)).toBeLessThanOrEqual(1)
    expect(Math.abs(early!.top - origin.y - laid.top)).toBeLessThanOrEqual(1)
    expect(Math.abs(early!.right + 1 - origin.x - laid.right)).toBeLessThanOrEqual(1)
    expect(Math.abs(early!.bottom + 1 - origin.y - laid.bottom)).toBeLessThanOrEqual(1)

    // Once the page's stage is on screen the window draws nothing over it: the next photo shows,
    // while the window would still be waiting for the page (it gives up after 15 s).
    await poll(
      async () => {
        execFileSync('xdotool', ['key', 'Right'])
        await sleep(400)
        const screen = grabScreen()
        return { red: boxOf(screen, RED), blue: boxOf(screen, BLUE), waited: Date.now() - drawnAt }
      },
      ({ red, blue, waited }) => (red === null && blue !== null) || waited > 12_000,
      "the page's next photo on the screen, the first one gone",
    ).then(({ red, blue }) => expect({ red, blue: blue !== null }).toEqual({ red: null, blue: true }))
    removeHome(home)
  })

  it('with nothing to open is the start screen as the page last drew it, pixel for pixel', async () => {
    const home = makeHome()
    const kept = join(home, '.local/share/com.yarvo.viewer/start-screen.png')
    const launch = () => {
      started = spawn(RELEASE_BIN, [], { env: { ...process.env, ...homeEnv(home) }, stdio: 'ignore', detached: true })
    }
    const end = () => process.kill(-started!.pid!, 'SIGKILL')

    // A first launch: the page's start screen, once settled, is kept.
    launch()
    await poll(async () => existsSync(kept), (k) => k, 'the start screen kept')
    const settled = grabScreen()
    end()
    await poll(async () => boxOf(grabScreen(), [0, 0, 0]), (box) => box !== null && box.right - box.left > 1000, 'the window gone')

    // The next launch with the page held still: the window shows the same pixels on its own.
    launch()
    const pid = await webProcessOf(home)
    process.kill(pid, 'SIGSTOP')
    try {
      await poll(async () => grabScreen().equals(settled), (same) => same, 'the kept start screen on the screen', 100)
    } finally {
      process.kill(pid, 'SIGCONT')
    }
    // The page, drawn under it and then without it, changes nothing.
    await sleep(3000)
    expect(grabScreen().equals(settled)).toBe(true)
    end()
    removeHome(home)
  })

  it('with a path that has nothing to show is drawn by the page alone', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    app = await startApp({ home, args: [join(dir, 'missing.jpg')] })
    await poll(() => onRoot<boolean>(app!, `return root.startup.started.value`), (s) => s, 'the start-up ran')
    expect(boxOf(grabScreen(), RED)).toBeNull()
  })
})

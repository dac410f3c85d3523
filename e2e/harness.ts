// End-to-end harness: starts the test program (the real program whose page carries the test
// driver, window.__yarvo_driver: see web/src/testDriver.ts) through WebKitWebDriver with its own
// HOME and XDG folders, and drives its page with webdriverio.
import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { connect, createServer } from 'node:net'
import { join } from 'node:path'
import { afterEach } from 'vitest'
import { remote } from 'webdriverio'

export const BIN = process.env.YARVO_BIN ?? join(__dirname, '..', 'build', 'driven', 'yarvo-viewer')

/** A fresh HOME with XDG folders on a real disk (the Trash refuses tmpfs). */
export function makeHome(): string {
  const base = join(__dirname, '..', 'build', 'e2e-scratch')
  mkdirSync(base, { recursive: true })
  const home = mkdtempSync(join(base, 'home-'))
  for (const d of ['.cache', '.local/share', '.config', 'Pictures']) {
    mkdirSync(join(home, d), { recursive: true })
  }
  return home
}

export function homeEnv(home: string): Record<string, string> {
  return {
    HOME: home,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    // Each program under test keeps its own debug log instead of /tmp/yarvo-debug.log.
    YARVO_DEBUG_LOG: join(home, 'yarvo-debug.log'),
  }
}

function portOpen(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1')
    socket.on('connect', () => {
      socket.destroy()
      resolve(true)
    })
    socket.on('error', () => resolve(false))
  })
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer()
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address()
      const port = typeof addr === 'object' && addr ? addr.port : 0
      srv.close(() => resolve(port))
    })
    srv.on('error', reject)
  })
}

async function waitFor<T>(fn: () => Promise<T | undefined | false>, timeoutMs: number, what: string): Promise<T> {
  const end = Date.now() + timeoutMs
  let lastError: unknown
  while (Date.now() < end) {
    try {
      const v = await fn()
      if (v) return v
    } catch (e) {
      lastError = e
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError}` : ''}`)
}

export interface StartOptions {
  args?: string[]
  home?: string // reuse a HOME (for restarts); a fresh one otherwise
  binary?: string // the program file to start; BIN otherwise
  env?: Record<string, string>
}

export type Browser = Awaited<ReturnType<typeof remote>>

export interface App {
  browser: Browser
  home: string
  /** Everything the program (and the driver) wrote to standard output so far. */
  output(): string
  /** Runs a command through the page's bridge; rejects with the refusal text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  /** Calls a built-in service through the page's bridge. */
  service<T = unknown>(operation: string, args?: Record<string, unknown>): Promise<T>
  /** Runs an async function in the page: `body` is the text of a function body that may use
   *  `bridge` ({invoke, service, listen}), `root` (the root component's features: list, browser,
   *  viewer, editing...), `driver` (the page's whole test driver) and `args`, and returns a JSON
   *  value. */
  run<T = unknown>(body: string, args?: unknown): Promise<T>
  stop(): Promise<void>
}

export async function startApp(options: StartOptions = {}): Promise<App> {
  const home = options.home ?? makeHome()
  const port = await freePort()
  let out = ''
  const driver: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...homeEnv(home), MESA_SHADER_CACHE_DISABLE: 'true', ...(options.env ?? {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  driver.stdout?.on('data', (d) => (out += d.toString()))
  driver.stderr?.on('data', (d) => (out += d.toString()))

  await waitFor(() => portOpen(port), 10_000, 'the driver')
  const browser = await waitFor(
    () =>
      remote({
        hostname: '127.0.0.1',
        port,
        path: '/',
        logLevel: 'error',
        connectionRetryCount: 0,
        capabilities: {
          'wdio:enforceWebDriverClassic': true,
          'webkitgtk:browserOptions': { binary: options.binary ?? BIN, args: options.args ?? [] },
        } as WebdriverIO.Capabilities,
      }),
    20_000,
    'the driver session',
  )

  // The page is ready once its driver is there.
  await waitFor(
    () => browser.execute(() => !!(window as any).__yarvo_driver && document.readyState === 'complete'),
    20_000,
    'the page',
  )

  const run = async <T>(body: string, args?: unknown): Promise<T> => {
    const result = (await browser.executeAsync(
      (src: string, a: unknown, done: (v: unknown) => void) => {
        const driver = (window as any).__yarvo_driver
        // eslint-disable-next-line no-new-func
        const fn = new Function('bridge', 'root', 'driver', 'args', `return (async () => { ${src} })()`)
        fn(driver?.bridge, driver?.root, driver, a).then(
          (v: unknown) => done({ ok: v === undefined ? null : v }),
          (e: unknown) => done({ err: typeof e === 'string' ? e : String((e as Error)?.message ?? e) }),
        )
      },
      body,
      args ?? null,
    )) as { ok?: T; err?: string }
    if (result && 'err' in result && result.err !== undefined) throw result.err
    return result.ok as T
  }

  return {
    browser,
    home,
    output: () => out,
    invoke: (command, args = {}) => run(`
      const r = await bridge.invoke(args.command, args.args)
      return r instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(r)) } : r`, { command, args }),
    service: (operation, args = {}) => run(`
      const r = await bridge.service(args.operation, args.args)
      return r instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(r)) } : r`, { operation, args }),
    run,
    stop: async () => {
      const programs = childPids(driver.pid)
      try {
        await browser.deleteSession()
      } catch {
        /* the program may be gone already */
      }
      // Closing the session closes the window and ends the program; make sure of it.
      const end = Date.now() + 5_000
      while (programs.some(alive) && Date.now() < end) await new Promise((r) => setTimeout(r, 50))
      for (const pid of programs.filter(alive)) process.kill(pid, 'SIGKILL')
      driver.kill('SIGTERM')
      await new Promise((r) => driver.exitCode !== null ? r(null) : driver.once('exit', r))
    },
  }
}

/** Removes a HOME made by makeHome. The web view's helper processes may still be writing
 *  their caches for a moment after the program ended; a leftover folder under build/ is
 *  harmless, so this never fails a test. */
export function removeHome(home: string) {
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
  } catch {
    /* left for the next clean build */
  }
}

/**
 * For a test file whose tests each start their own program, one at a time: `start` starts it
 * (on a given HOME, or a fresh one) and waits for `ready`, `restart` starts it again on the same
 * HOME, `stop` ends it. After each test the program is stopped and every HOME it used removed.
 */
export function programPerTest(ready?: (app: App) => Promise<unknown>) {
  let app: App | undefined
  let homes: string[] = []
  afterEach(async () => {
    if (app) await app.stop()
    app = undefined
    for (const home of homes) removeHome(home)
    homes = []
  })
  const programs = {
    /** Removes this HOME after the test as well. */
    keepHome(home: string) {
      if (!homes.includes(home)) homes.push(home)
    },
    async start(options: StartOptions = {}): Promise<App> {
      app = await startApp(options)
      programs.keepHome(app.home)
      await ready?.(app)
      return app
    },
    async restart(extra: StartOptions = {}): Promise<App> {
      const home = app!.home
      await app!.stop()
      app = undefined
      return programs.start({ ...extra, home })
    },
    /** Ends the program of the test now; one that has already ended is fine. */
    async stop() {
      await app?.stop().catch(() => {})
      app = undefined
    },
  }
  return programs
}

/** Ends a program started by startApp and removes its HOME; nothing when there is none. */
export async function stopAndRemove(app: App | undefined) {
  if (!app) return
  await app.stop()
  removeHome(app.home)
}

function childPids(pid: number | undefined): number[] {
  if (!pid) return []
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number)
  } catch {
    return []
  }
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0)
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ')
  } catch {
    return false
  }
}

/** The web process of the program started on `home`, once it exists. */
export async function webProcessOf(home: string): Promise<number> {
  const end = Date.now() + 30_000
  while (Date.now() < end) {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue
      try {
        if (!readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProces')) continue
        if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return Number(entry)
      } catch {
        /* gone meanwhile */
      }
    }
    await sleep(2)
  }
  throw new Error('no web process appeared')
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

/** Reads until `test` holds, every 100 ms, at most `tries` times; the last value read is in the error. */
export async function poll<T>(read: () => Promise<T>, test: (v: T) => boolean, what: string, tries = 200): Promise<T> {
  let last: T | undefined
  for (let i = 0; i < tries; i++) {
    last = await read()
    if (test(last)) return last
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`)
}

/**
 * Drags with the left button through points of the window: pressed at the first, moved to each
 * next one over 100 ms more than the one before, released at the last.
 */
export async function dragThrough(app: App, points: readonly (readonly [number, number])[]) {
  await app.browser.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: points[0][0], y: points[0][1], duration: 0 },
        { type: 'pointerDown', button: 0 },
        ...points.slice(1).map(([x, y], i) => ({ type: 'pointerMove', x, y, duration: 100 * (i + 1) })),
        { type: 'pointerUp', button: 0 },
      ],
    },
  ])
  await app.browser.releaseActions()
}

/**
 * Waits until the page's animations and transitions that have an end (not a spinner's endless
 * turn) have ended and two more frames are drawn.
 */
export async function settledFrames(app: App): Promise<void> {
  await app.run(`
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
    await Promise.all(ending.map((a) => a.finished.catch(() => {})))
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`)
}

/** Runs `body` in the page (`root` is the root component's features, as in every `run`). */
export function onRoot<T>(app: App, body: string, args?: unknown): Promise<T> {
  return app.run<T>(body, args)
}

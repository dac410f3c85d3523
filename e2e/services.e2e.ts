// The host's built-in services through the real program: files in the cache folder and the
// permission check, standard folders, native dialogs answered by keyboard, the page's script
// dialogs, full screen, focus events and relaunch.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, symlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { BIN, removeHome, sleep, startApp, type App } from './harness'

let app: App | undefined
const cleanups: (() => void | Promise<void>)[] = []
afterEach(async () => {
  for (const clean of cleanups.splice(0)) await clean()
  if (app) {
    await app.stop()
    removeHome(app.home)
    app = undefined
  }
})

function x(tool: string, ...args: string[]): string {
  return execFileSync(tool, args, { timeout: 15_000 }).toString().trim()
}

/** The id of the one visible window whose title is exactly `title`, once it is there. */
async function windowNamed(title: string, timeoutMs = 10_000): Promise<string> {
  const end = Date.now() + timeoutMs
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`
  while (Date.now() < end) {
    try {
      const ids = x('xdotool', 'search', '--onlyvisible', '--name', pattern)
      if (ids) return ids.split('\n')[0]
    } catch {
      /* not there yet: xdotool exits 1 */
    }
    await sleep(100)
  }
  throw new Error(`no window named ${title}`)
}

async function windowGone(id: string, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs
  while (Date.now() < end) {
    try {
      x('xdotool', 'getwindowname', id)
    } catch {
      return
    }
    await sleep(100)
  }
  throw new Error(`window ${id} is still there`)
}

/** Waits until the page shows a script dialog (alert, confirm) that the driver can read. */
async function scriptDialogOpen(a: App) {
  await a.browser.waitUntil(
    async () => {
      try {
        await a.browser.getAlertText()
        return true
      } catch {
        return false
      }
    },
    { timeout: 10_000, timeoutMsg: 'no dialog opened' },
  )
}

/** Starts a service call in the page without waiting for it; `settled` reads its outcome. */
async function startCall(operation: string, args: Record<string, unknown>) {
  const key = `call${Math.random().toString(36).slice(2)}`
  await app!.run(
    `window[args.key] = { done: false }
     bridge.service(args.operation, args.args).then(
       (v) => (window[args.key] = { done: true, ok: v }),
       (e) => (window[args.key] = { done: true, err: String(e) }))`,
    { key, operation, args },
  )
  return {
    settled: async (): Promise<{ ok?: unknown; err?: string }> => {
      await app!.browser.waitUntil(async () => (await app!.run<{ done: boolean }>(`return window[args.key]`, { key })).done, {
        timeout: 10_000,
        timeoutMsg: `${operation} did not answer`,
      })
      return app!.run(`return window[args.key]`, { key })
    },
  }
}

/** Collects the payloads of one event in the page. */
async function collect(event: string) {
  const key = `events${Math.random().toString(36).slice(2)}`
  await app!.run(`window[args.key] = []; await bridge.listen(args.event, (e) => window[args.key].push(e.payload))`, {
    key,
    event,
  })
  return {
    all: () => app!.run<unknown[]>(`return window[args.key]`, { key }),
    until: async (check: (events: unknown[]) => boolean, what: string) => {
      let last: unknown[] = []
      await app!.browser.waitUntil(async () => check((last = await app!.run<unknown[]>(`return window[args.key]`, { key }))), {
        timeout: 10_000,
        timeoutMsg: `${what}; events: ${JSON.stringify(last)}`,
      })
      return last
    },
  }
}

const mainWindow = () => windowNamed('Yarvo Viewer')

describe('file service and permissions', () => {
  it('writes, reads back, tests and removes a file of several megabytes in the cache folder', async () => {
    app = await startApp()
    const cache = await app.service<string>('path:resolve_directory', { directory: 'cache' })
    expect(cache).toBe(join(app.home, '.cache'))
    const folder = join(cache, 'com.yarvo.viewer', 'e2e', 'deep')
    const file = join(folder, 'blob.bin')
    const result = await app.run<{ same: boolean; size: number; existed: boolean; after: boolean }>(
      `
      await bridge.service('fs:mkdir', { path: args.folder, recursive: true })
      const data = new Uint8Array(3 * 1024 * 1024 + 5)
      for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 11)) & 0xff
      await bridge.service('fs:write_file', { path: args.file, data })
      const back = new Uint8Array(await bridge.service('fs:read_file', { path: args.file }))
      let same = back.length === data.length
      for (let i = 0; same && i < data.length; i++) same = back[i] === data[i]
      const existed = await bridge.service('fs:exists', { path: args.file })
      return { same, size: back.length, existed, after: false }`,
      { folder, file },
    )
    expect(result).toEqual({ same: true, size: 3 * 1024 * 1024 + 5, existed: true, after: false })
    // What reached the disk is the same, byte for byte, and no temporary file is left.
    const disk = readFileSync(file)
    expect(disk.length).toBe(3 * 1024 * 1024 + 5)
    expect(disk[1234567]).toBe((1234567 * 7 + (1234567 >> 11)) & 0xff)
    expect(readdirSync(folder)).toEqual(['blob.bin'])

    const info = await app.service<{ size: number; mtimeMs: number }>('fs:stat', { path: file })
    expect(info.size).toBe(3 * 1024 * 1024 + 5)
    expect(Math.abs(info.mtimeMs - Date.now())).toBeLessThan(60_000)

    await app.service('fs:remove', { path: file })
    expect(await app.service('fs:exists', { path: file })).toBe(false)
    expect(existsSync(file)).toBe(false)
    await app.service('fs:remove', { path: join(cache, 'com.yarvo.viewer', 'e2e'), recursive: true })
    expect(existsSync(join(cache, 'com.yarvo.viewer', 'e2e'))).toBe(false)
    await expect(app.service('fs:read_file', { path: file })).rejects.toContain('(os error 2)')
  })

  it('refuses writing, creating and removing outside the cache folder, doing nothing', async () => {
    app = await startApp()
    const cache = join(app.home, '.cache')
    const outside = join(app.home, 'Pictures')
    writeFileSync(join(outside, 'keep.jpg'), 'keep')
    symlinkSync(outside, join(cache, 'escape'))
    const cases: [string, Record<string, unknown>, string][] = [
      ['fs:write_file', { path: join(outside, 'new.jpg'), data: new Uint8Array([1]) }, join(outside, 'new.jpg')],
      ['fs:write_file', { path: join(cache, '..', 'new.jpg'), data: new Uint8Array([1]) }, join(app.home, 'new.jpg')],
      ['fs:write_file', { path: join(cache, 'escape', 'new.jpg'), data: new Uint8Array([1]) }, join(outside, 'new.jpg')],
      ['fs:mkdir', { path: join(outside, 'made'), recursive: true }, join(outside, 'made')],
      ['fs:mkdir', { path: join(cache, 'escape', 'made'), recursive: true }, join(outside, 'made')],
      ['fs:remove', { path: join(outside, 'keep.jpg') }, ''],
      ['fs:remove', { path: join(cache, 'escape', 'keep.jpg') }, ''],
      ['fs:remove', { path: cache, recursive: true }, ''],
    ]
    for (const [operation, args, mustNotExist] of cases) {
      const outcome = await app.run<{ err?: string }>(
        `
        const a = { ...args.args }
        if (a.data) a.data = new Uint8Array(a.data)
        try { await bridge.service(args.operation, a); return {} } catch (e) { return { err: String(e) } }`,
        { operation, args: { ...args, data: args.data ? [...(args.data as Uint8Array)] : undefined } },
      )
      expect(outcome.err, `${operation} ${args.path}`).toMatch(new RegExp(`^${operation} not allowed: .*outside`))
      if (mustNotExist) expect(existsSync(mustNotExist), mustNotExist).toBe(false)
    }
    expect(readFileSync(join(outside, 'keep.jpg'), 'utf8')).toBe('keep')
    expect(existsSync(cache)).toBe(true)
    // Reading and testing are allowed anywhere.
    expect(await app.service('fs:exists', { path: join(outside, 'keep.jpg') })).toBe(true)
    expect(await app.service<{ bytes: number[] }>('fs:read_file', { path: join(outside, 'keep.jpg') })).toEqual({
      bytes: [...Buffer.from('keep')],
    })
    // An operation outside the permission set is refused before anything runs.
    await expect(app.service('shell:open', { path: '/' })).rejects.toMatch(/^shell:open not allowed/)
  })

  it('gives the standard folders, falling back below HOME without XDG user folders', async () => {
    app = await startApp()
    const folders: Record<string, string> = {}
    for (const directory of ['home', 'cache', 'desktop', 'documents', 'pictures', 'downloads'])
      folders[directory] = await app.service<string>('path:resolve_directory', { directory })
    expect(folders).toEqual({
      home: app.home,
      cache: join(app.home, '.cache'),
      desktop: join(app.home, 'Desktop'),
      documents: join(app.home, 'Documents'),
      pictures: join(app.home, 'Pictures'),
      downloads: join(app.home, 'Downloads'),
    })
    expect(await app.service('path:resolve_directory', { directory: 'volumes' })).toMatch(/^\/(run\/)?media\//)
    await expect(app.service('path:resolve_directory', { directory: 'config' })).rejects.toContain('config')
    expect(await app.service('app:version')).toBe('1.24.6')
    expect(await app.service('app:name')).toBe('Yarvo Viewer')
  })
})

describe('dialogs', () => {
  it('answers the folder dialog with the path typed into it, and null when cancelled', async () => {
    app = await startApp()
    const chosen = join(app.home, 'Pictures', 'Holiday 2024 é')
    mkdirSync(chosen, { recursive: true })

    const call = await startCall('dialog:open', { directory: true })
    const dialog = await windowNamed('Open Folder')
    x('xdotool', 'windowactivate', '--sync', dialog)
    // The chooser opens its path entry and completes a typed path inside itself: nothing outside
    // it tells when either is done, so these pauses stay.
    x('xdotool', 'key', '--clearmodifiers', 'ctrl+l')
    await sleep(300)
    x('xdotool', 'type', '--delay', '15', chosen)
    await sleep(300)
    x('xdotool', 'key', 'Return')
    expect(await call.settled()).toEqual({ done: true, ok: chosen })
    await windowGone(dialog)

    const cancelled = await startCall('dialog:open', { directory: true })
    const again = await windowNamed('Open Folder')
    x('xdotool', 'windowactivate', '--sync', again)
    x('xdotool', 'key', 'Escape')
    expect(await cancelled.settled()).toEqual({ done: true, ok: null })
  })

  it('shows files whose extension is in capitals in the filtered file dialog', async () => {
    app = await startApp()
    const folder = join(app.home, 'Pictures', 'camera')
    mkdirSync(folder)
    // Sorted by name, the text file would come first were it not filtered out.
    writeFileSync(join(folder, 'a-notes.txt'), 'x')
    writeFileSync(join(folder, 'IMG_0001.JPG'), 'x')
    const call = await startCall('dialog:open', {
      filters: [{ name: 'Images', extensions: ['jpg', 'png'] }],
      defaultPath: folder,
    })
    const dialog = await windowNamed('Open')
    x('xdotool', 'windowactivate', '--sync', dialog)
    // The chooser lists the folder inside itself: nothing outside it tells when the rows are
    // there, so these pauses stay.
    await sleep(500)
    // The first row of the list, chosen with the keyboard.
    x('xdotool', 'key', 'Down')
    await sleep(300)
    x('xdotool', 'key', 'Return')
    expect(await call.settled()).toEqual({ done: true, ok: join(folder, 'IMG_0001.JPG') })
  })

  it('answers the yes/no box true and false, showing its texts as written', async () => {
    app = await startApp()
    const ask = (title: string) =>
      startCall('dialog:ask', {
        message: 'Remove <b>%s</b> & %n from the list?',
        title,
        kind: 'warning',
        okLabel: 'Remove_it',
        cancelLabel: 'Cancel',
      })
    const yes = await ask('Remove %s')
    const box = await windowNamed('Remove %s')
    x('xdotool', 'windowactivate', '--sync', box)
    x('xdotool', 'key', 'Return')
    expect(await yes.settled()).toEqual({ done: true, ok: true })
    await windowGone(box)

    const no = await ask('Remove <i>x</i>')
    const box2 = await windowNamed('Remove <i>x</i>')
    x('xdotool', 'windowactivate', '--sync', box2)
    x('xdotool', 'key', 'Escape')
    expect(await no.settled()).toEqual({ done: true, ok: false })

    const message = await startCall('dialog:message', { message: 'Done', title: 'Notice' })
    const box3 = await windowNamed('Notice')
    x('xdotool', 'windowactivate', '--sync', box3)
    x('xdotool', 'key', 'Return')
    expect(await message.settled()).toEqual({ done: true, ok: null })
  })

  it("answers the page's own confirm() as clicked, and alert() returns", async () => {
    app = await startApp()
    const main = await mainWindow()
    for (const [key, expected] of [['Return', true], ['Escape', false]] as const) {
      await app.run(`window.__confirmed = undefined; setTimeout(() => { window.__confirmed = confirm('Delete it?') }, 50)`)
      await scriptDialogOpen(app)
      x('xdotool', 'windowactivate', '--sync', main)
      x('xdotool', 'key', key)
      await app.browser.waitUntil(async () => (await app!.run(`return window.__confirmed !== undefined`)) === true, {
        timeout: 10_000,
        timeoutMsg: `confirm() did not return after ${key}`,
      })
      expect(await app.run('return window.__confirmed')).toBe(expected)
    }
    await app.run(`window.__alerted = false; setTimeout(() => { alert('Hello'); window.__alerted = true }, 50)`)
    await scriptDialogOpen(app)
    x('xdotool', 'key', 'Return')
    await app.browser.waitUntil(async () => (await app!.run(`return window.__alerted`)) === true, { timeout: 10_000 })
  })
})

describe('the window', () => {
  const wmState = (id: string) => x('xprop', '-id', id, '_NET_WM_STATE')

  it('switches full screen on and off, telling the page each time, also when the window manager does it', async () => {
    app = await startApp()
    const main = await mainWindow()
    const events = await collect('window-fullscreen')
    expect(await app.service('window:is_fullscreen')).toBe(false)

    await app.service('window:set_fullscreen', { fullscreen: true })
    expect(wmState(main)).toContain('_NET_WM_STATE_FULLSCREEN')
    expect(await app.service('window:is_fullscreen')).toBe(true)
    await events.until((e) => e.length === 1, 'no event for full screen on')
    await app.service('window:set_fullscreen', { fullscreen: true }) // already: answered at once

    await app.service('window:set_fullscreen', { fullscreen: false })
    expect(wmState(main)).not.toContain('_NET_WM_STATE_FULLSCREEN')
    expect(await app.service('window:is_fullscreen')).toBe(false)
    await events.until((e) => e.length === 2, 'no event for full screen off')

    // The window manager changes it by itself.
    x('wmctrl', '-i', '-r', main, '-b', 'add,fullscreen')
    await events.until((e) => e.length === 3, 'no event when the window manager entered full screen')
    expect(await app.service('window:is_fullscreen')).toBe(true)
    x('wmctrl', '-i', '-r', main, '-b', 'remove,fullscreen')
    await events.until((e) => e.length === 4, 'no event when the window manager left full screen')
    expect(await events.all()).toEqual([true, false, true, false])
    expect(await app.service('window:is_fullscreen')).toBe(false)
  })

  it('tells the page when its window loses and regains the focus', async () => {
    app = await startApp()
    const main = await mainWindow()
    x('xdotool', 'windowactivate', '--sync', main)
    const events = await collect('window-focus')
    const other: ChildProcess = spawn('xmessage', ['-name', 'yarvo-e2e-other', '-title', 'Other window', 'other'], {
      stdio: 'ignore',
    })
    cleanups.push(() => {
      other.kill()
    })
    const otherWindow = await windowNamed('Other window')
    x('xdotool', 'windowactivate', '--sync', otherWindow)
    await events.until((e) => e[e.length - 1] === false, 'no focus-lost event')
    x('xdotool', 'windowactivate', '--sync', main)
    const seen = await events.until((e) => e[e.length - 1] === true, 'no focus-gained event')
    // On change only: never the same value twice in a row.
    for (let i = 1; i < seen.length; i++) expect(seen[i]).not.toBe(seen[i - 1])
  })
})

describe('process', () => {
  /** Processes of our program running with this HOME. */
  function ourProcesses(home: string): number[] {
    const exe = realpathSync(BIN)
    const pids: number[] = []
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue
      try {
        if (readlinkSync(`/proc/${entry}/exe`) !== exe) continue
        if (readFileSync(`/proc/${entry}/environ`).toString().split('\0').includes(`HOME=${home}`)) pids.push(Number(entry))
      } catch {
        /* gone, or not ours to read */
      }
    }
    return pids
  }

  /** How often a line stands in the debug log of the programs run with this HOME. */
  function debugLogCount(home: string, line: string): number {
    try {
      return readFileSync(join(home, 'yarvo-debug.log'), 'utf8').split('\n').filter((l) => l === line).length
    } catch {
      return 0
    }
  }

  it('exits when the page asks', async () => {
    app = await startApp()
    const home = app.home
    expect(ourProcesses(home).length).toBe(1)
    // The program may be gone before the driver hears back from the page.
    await app.run(`bridge.service('process:exit', { code: 0 }).catch(() => {})`).catch(() => {})
    const end = Date.now() + 10_000
    while (ourProcesses(home).length > 0 && Date.now() < end) await sleep(100)
    expect(ourProcesses(home)).toEqual([])
  })

  it('relaunches with the same arguments, and the new page starts again', async () => {
    // A file named on the command line makes each start leave a line naming its folder in the
    // debug log: the page opens it once its start-up has run.
    const home = (await import('./harness')).makeHome()
    const folder = join(home, 'Pictures', `relaunch-${process.pid}-${Date.now()}`)
    mkdirSync(folder)
    const file = join(folder, 'shot.jpg')
    writeFileSync(file, 'not really a picture')
    const marker = `[Yarvo Vue] folderPath: ${folder}`
    app = await startApp({ home, args: [file] })
    cleanups.push(async () => {
      // The relaunched program is no child of the driver: end it, and wait until it has ended
      // before its HOME goes away.
      for (const pid of ourProcesses(home)) process.kill(pid, 'SIGTERM')
      for (let i = 0; i < 50 && ourProcesses(home).length > 0; i++) await sleep(100)
      for (const pid of ourProcesses(home)) process.kill(pid, 'SIGKILL')
      for (let i = 0; i < 50 && ourProcesses(home).length > 0; i++) await sleep(100)
    })
    const startArgs = `[Yarvo] Startup args: ["${BIN}", "${file}"]`
    const waitUntil = async (check: () => boolean, what: string) => {
      const end = Date.now() + 20_000
      while (!check()) {
        if (Date.now() > end) throw new Error(what)
        await sleep(200)
      }
    }
    await waitUntil(() => debugLogCount(home, marker) === 1, 'the first page did not open the file')
    const [first] = ourProcesses(home)
    expect(first).toBeGreaterThan(0)

    // As with the exit: the old program may be gone before the driver hears back from the page.
    await app.run(`bridge.service('process:restart').catch(() => {})`).catch(() => {})
    // The old process ends; a new one starts with the same arguments, without the driver.
    await waitUntil(() => !ourProcesses(home).includes(first), 'the old process did not end')
    await waitUntil(() => app!.output().split(startArgs).length - 1 === 2, 'no second start-up line')
    await waitUntil(() => ourProcesses(home).length === 1, 'no new process')
    const [second] = ourProcesses(home)
    expect(second).not.toBe(first)
    const environ = readFileSync(`/proc/${second}/environ`).toString().split('\0')
    expect(environ.some((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='))).toBe(false)
    // Its page came up and ran its start-up: it opened the file of the command line again.
    await waitUntil(() => debugLogCount(home, marker) === 2, 'the new page did not start')
    const window = await windowNamed('Yarvo Viewer')
    expect(Number(x('xdotool', 'getwindowpid', window))).toBe(second)
  })
})

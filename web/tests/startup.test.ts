import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost, resetHost, settle } from './fakeHost'
import { makeShell, makeStartup } from './setup'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

let host: FakeHost
beforeEach(() => {
  localStorage.clear()
  host = resetHost()
  host.folder('/home/me', ['Pictures/'])
  host.folder('/home/me/Pictures', ['a.jpg', 'b.jpg'])
  host.folder('/home/me/Last', ['z.jpg'])
  host.folder('/', ['home/'])
  host.folder('/home', ['me/'])
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
let stop: (() => void) | null = null
afterEach(() => {
  stop?.()
  stop = null
  vi.restoreAllMocks()
})

/** A shell and its start-up, both stopped after the test. */
function prepare(shellOptions: Parameters<typeof makeShell>[0] = {}) {
  const s = makeShell(shellOptions)
  const startup = makeStartup(s)
  stop = () => {
    startup.stop()
    s.stop()
  }
  return { s, startup }
}

async function start() {
  const { s, startup } = prepare()
  await startup.run()
  await settle()
  return s
}

const step = (c: { name: string; args: Record<string, any> }) =>
  c.name === 'path:resolve_directory' ? `dir:${c.args.directory}` : c.name === 'log_debug' ? `log:${c.args.message}` : c.name

describe('the start-up sequence', () => {
  it('runs its steps in order on a first start (the pending file is asked with the first requests, the tree root\'s folders are read beside it)', async () => {
    const s = await start()
    expect(host.calls.map(step)).toEqual([
      'listen:file-open',
      'app:version',
      'restore_bookmarks',
      'updater:check',
      'dir:home', 'dir:desktop', 'dir:documents', 'dir:pictures', 'dir:downloads',
      'get_pending_file',
      'dir:volumes',
      'read_directory',
      'log:Pending file: null',
      'get_hidden_paths',
      'listen:window-focus',
    ])
    expect(s.updater.appVersion.value).toBe('1.24.6')
    expect(s.tree.homeFolder.value).toBe('/home/me')
    expect(s.tree.fileTreeRoot.value).toBe('/home/me')
    expect(s.quickAccess.quickAccessFolders.value.map((e) => e.icon)).toEqual(['home', 'desktop', 'folder', 'image', 'download', 'disk', 'disk'])
    expect(s.browser.currentFolder.value).toBeNull()
    expect(s.list.images.value).toEqual([])
    expect(localStorage.getItem('yarvo-quickAccess')).toBeNull()
  })

  it('starts the update check without waiting for it; its answer fills the update state later', async () => {
    let answer!: (update: unknown) => void
    host.services.set('updater:check', () => new Promise((resolve) => (answer = resolve)))
    const s = makeShell()
    const startup = makeStartup(s)
    stop = () => {
      startup.stop()
      s.stop()
    }
    await startup.run()
    expect(startup.started.value).toBe(true)
    expect(s.updater.updateAvailable.value).toBe(false)
    answer({ version: '1.25.0', currentVersion: '1.24.6', date: '', body: '' })
    await settle()
    expect([s.updater.updateAvailable.value, s.updater.updateVersion.value]).toEqual([true, '1.25.0'])
  })

  it.each([
    ['no newer version', (): unknown => null, 'No update available', null],
    ['no feed in the build', (): unknown => Promise.reject('No updater endpoints were set at build time'), null, 'Updates not configured'],
  ] as const)('with %s, the start-up check leaves its text for the dialog', async (_name, check, success, error) => {
    host.services.set('updater:check', check)
    const s = await start()
    expect([s.updater.updateSuccess.value, s.updater.updateError.value]).toEqual([success, error])
    expect(s.updater.updateAvailable.value).toBe(false)
  })

  it('finds the cache folder in its place and drops its subscriptions when its scope ends', async () => {
    const s = makeShell()
    const startup = makeStartup(s, async () => void host.calls.push({ name: 'initCacheDir', args: {} }))
    await startup.run()
    const names = host.names()
    expect(names.slice(names.indexOf('restore_bookmarks'), names.indexOf('initCacheDir') + 1)).toEqual([
      'restore_bookmarks',
      'updater:check',
      'initCacheDir',
    ])
    startup.stop()
    expect(host.names().filter((n) => n.startsWith('unlisten'))).toEqual(['unlisten:file-open', 'unlisten:window-focus'])
    s.stop()
  })

  it('reopens the last folder when it still exists', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/me/Last')
    const s = await start()
    expect(s.browser.currentFolder.value).toBe('/home/me/Last')
    expect(s.list.images.value.map((i) => i.name)).toEqual(['z.jpg'])
  })

  it.each([
    ['switched off', { 'yarvo-lastFolder': '/home/me/Last', 'yarvo-openLastFolder': 'false' }],
    ['deleted', { 'yarvo-lastFolder': '/home/me/Deleted' }],
  ])('does not reopen a last folder that is %s, and keeps the stored value', async (_, stored) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v)
    const s = await start()
    expect(s.browser.currentFolder.value).toBeNull()
    expect(localStorage.getItem('yarvo-lastFolder')).toBe(stored['yarvo-lastFolder'])
  })

  it('opens only the pending file, not the last folder', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/me/Last')
    host.commands.set('get_pending_file', () => '/home/me/Pictures/b.jpg')
    const s = await start()
    expect(s.browser.currentFolder.value).toBe('/home/me/Pictures')
    expect(s.list.currentImage.value?.name).toBe('b.jpg')
    expect(host.logLines()).toContain('Loading folder for: /home/me/Pictures/b.jpg')
    expect(host.logLines()).toContain('Folder loaded successfully')
    // only the handed file is looked up, never the last folder
    expect(host.calls.filter((c) => c.name === 'file_exists').map((c) => c.args.path)).toEqual([
      '/home/me/Pictures/b.jpg',
    ])
  })

  it('logs a failing pending-file request and goes on to the last folder', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/me/Last')
    host.commands.set('get_pending_file', () => {
      throw 'boom'
    })
    const s = await start()
    expect(host.logLines()).toContain('Error: boom')
    expect(s.browser.currentFolder.value).toBe('/home/me/Last')
  })

  it('falls back to the root "/" when the standard folders cannot be looked up, and shows "v" alone without a version', async () => {
    host.services.set('app:version', () => {
      throw 'no version'
    })
    host.services.set('path:resolve_directory', ({ directory }) => {
      if (directory === 'desktop') throw 'no desktop'
      return '/home/me'
    })
    const s = await start()
    expect(s.updater.appVersion.value).toBe('')
    expect(s.tree.fileTreeRoot.value).toBe('/')
    expect(s.tree.folderContents.value.get('/')?.map((f) => f.name)).toEqual(['home'])
    expect(s.quickAccess.quickAccessFolders.value).toEqual([])
    expect(host.names('get_pending_file')).toHaveLength(1)
  })

  it('roots the tree at "/" with the always-root setting', async () => {
    localStorage.setItem('yarvo-alwaysRootMacintoshHD', 'true')
    const s = await start()
    expect(s.tree.fileTreeRoot.value).toBe('/')
  })
})

describe('events after the start-up', () => {
  it('opens files handed over by "file-open", also those announced before the page was ready', async () => {
    host.commands.set('get_pending_file', () => {
      host.emit('file-open', '/home/me/Pictures/b.jpg') // arrives while the start-up still runs
      return null
    })
    const s = await start()
    await settle(60)
    expect(s.list.currentImage.value?.path).toBe('/home/me/Pictures/b.jpg')
    host.emit('file-open', '/home/me/Last/z.jpg')
    await settle(60)
    expect(s.browser.currentFolder.value).toBe('/home/me/Last')
    host.emit('file-open', '')
    await settle(60)
    expect(s.browser.currentFolder.value).toBe('/home/me/Last')
  })

  // The user presses the right arrow as soon as the handed photo appears: the start-up never takes
  // the view back (the photo is shown once, the folder opened once, the last folder never).
  it.each([
    ['announced while the start-up runs', 'during'],
    ['announced once the start-up has asked for the pending file', 'after'],
  ])('a move right after the first photo of a file %s stays', async (_, when) => {
    host.folder('/home/me/Pictures', ['a.jpg', 'b.jpg', 'c.jpg'])
    localStorage.setItem('yarvo-lastFolder', '/home/me/Pictures')
    host.commands.set('get_pending_file', () => {
      if (when === 'during') host.emit('file-open', '/home/me/Pictures/a.jpg')
      else setTimeout(() => host.emit('file-open', '/home/me/Pictures/a.jpg'), 0)
      return null
    })
    let moved = false
    const { s, startup } = prepare({
      onShow: () => {
        if (moved) return
        moved = true
        queueMicrotask(() => (s.list.currentIndex.value = 1)) // the key's move, once the photo is there
      },
    })
    await startup.run()
    await settle(80)
    expect(startup.started.value).toBe(true)
    expect(s.list.currentImage.value?.name).toBe('b.jpg')
    expect(s.loaded).toEqual(['/home/me/Pictures/a.jpg'])
    expect(host.calls.filter((c) => c.name === 'read_directory' && c.args.path === '/home/me/Pictures')).toHaveLength(1)
  })

  it('shows a handed photo that is not the first of its folder at once, without showing the first', async () => {
    host.commands.set('get_pending_file', () => '/home/me/Pictures/b.jpg')
    const { s, startup } = prepare()
    await startup.run()
    await settle(60)
    expect(s.loaded).toEqual(['/home/me/Pictures/b.jpg'])
    expect(s.scrolled).toEqual([1])
  })

  it('refreshes on gaining the focus only while a folder is open', async () => {
    const s = await start()
    const reads = () => host.names('read_directory').length
    let before = reads()
    host.emit('window-focus', true)
    await settle()
    expect(reads()).toBe(before)
    await s.browser.loadFolder('/home/me/Pictures')
    host.folder('/home/me/Pictures', ['a.jpg', 'b.jpg', 'c.jpg'])
    before = reads()
    host.emit('window-focus', false)
    await settle()
    expect(reads()).toBe(before)
    host.emit('window-focus', true)
    await settle(60)
    expect(s.list.images.value.map((i) => i.name)).toEqual(['a.jpg', 'b.jpg', 'c.jpg'])
  })
})

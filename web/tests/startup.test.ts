import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost, resetHost, settle } from './fakeHost'
import { makeShell } from './setup'
import { useStartup } from '../src/composables/useStartup'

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

async function start() {
  const s = makeShell()
  const startup = useStartup({ state: s.state, browser: s.browser, tree: s.tree, quickAccess: s.quickAccess })
  stop = startup.dispose
  await startup.run()
  await settle()
  return s
}

const step = (c: { name: string; args: Record<string, any> }) =>
  c.name === 'path:resolve_directory' ? `dir:${c.args.directory}` : c.name === 'log_debug' ? `log:${c.args.message}` : c.name

describe('the start-up sequence', () => {
  it('runs its steps in order on a first start', async () => {
    const s = await start()
    expect(host.calls.map(step)).toEqual([
      'listen:file-open',
      'app:version',
      'restore_bookmarks',
      'dir:home', 'dir:desktop', 'dir:documents', 'dir:pictures', 'dir:downloads', 'dir:volumes',
      'read_directory', 'get_hidden_paths',
      'get_pending_file',
      'log:Pending file: null',
      'listen:window-focus',
    ])
    expect(s.state.appVersion.value).toBe('1.24.6')
    expect(s.state.homeFolder.value).toBe('/home/me')
    expect(s.state.fileTreeRoot.value).toBe('/home/me')
    expect(s.state.quickAccessFolders.value.map((e) => e.icon)).toEqual(['home', 'desktop', 'folder', 'image', 'download', 'disk', 'disk'])
    expect(s.state.currentFolder.value).toBeNull()
    expect(s.state.showEmptyScreen.value).toBe(true)
    expect(localStorage.getItem('yarvo-quickAccess')).toBeNull()
  })

  it('calls the plugged-in features in their place and routes window input to them', async () => {
    const s = makeShell()
    const seen: string[] = []
    Object.assign(s.state.hooks, {
      initCacheDir: async () => void seen.push('cache'),
      initUndoCacheDir: async () => void seen.push('undo'),
      checkForUpdates: async () => void seen.push('updates'),
      onKeyDown: (e: KeyboardEvent) => seen.push(`key:${e.key}`),
    })
    const startup = useStartup({ state: s.state, browser: s.browser, tree: s.tree, quickAccess: s.quickAccess })
    await startup.run()
    expect(seen).toEqual(['updates', 'cache', 'undo'])
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f' }))
    startup.dispose()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'g' }))
    expect(seen.at(-1)).toBe('key:f')
    expect(host.names().filter((n) => n.startsWith('unlisten'))).toEqual(['unlisten:file-open', 'unlisten:window-focus'])
  })

  it('reopens the last folder when it still exists', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/me/Last')
    const s = await start()
    expect(s.state.currentFolder.value).toBe('/home/me/Last')
    expect(s.state.images.value.map((i) => i.name)).toEqual(['z.jpg'])
  })

  it.each([
    ['switched off', { 'yarvo-lastFolder': '/home/me/Last', 'yarvo-openLastFolder': 'false' }],
    ['deleted', { 'yarvo-lastFolder': '/home/me/Deleted' }],
  ])('does not reopen a last folder that is %s, and keeps the stored value', async (_, stored) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v)
    const s = await start()
    expect(s.state.currentFolder.value).toBeNull()
    expect(localStorage.getItem('yarvo-lastFolder')).toBe(stored['yarvo-lastFolder'])
  })

  it('opens only the pending file, not the last folder', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/me/Last')
    host.commands.set('get_pending_file', () => '/home/me/Pictures/b.jpg')
    const s = await start()
    expect(s.state.currentFolder.value).toBe('/home/me/Pictures')
    expect(s.state.currentImage.value?.name).toBe('b.jpg')
    expect(host.logLines()).toContain('Loading folder for: /home/me/Pictures/b.jpg')
    expect(host.logLines()).toContain('Folder loaded successfully')
    expect(host.names('file_exists')).toEqual([])
  })

  it('logs a failing pending-file request and goes on to the last folder', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/me/Last')
    host.commands.set('get_pending_file', () => {
      throw 'boom'
    })
    const s = await start()
    expect(host.logLines()).toContain('Error: boom')
    expect(s.state.currentFolder.value).toBe('/home/me/Last')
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
    expect(s.state.appVersion.value).toBe('')
    expect(s.state.fileTreeRoot.value).toBe('/')
    expect(s.state.folderContents.value.get('/')?.map((f) => f.name)).toEqual(['home'])
    expect(s.state.quickAccessFolders.value).toEqual([])
    expect(host.names('get_pending_file')).toHaveLength(1)
  })

  it('roots the tree at "/" with the always-root setting', async () => {
    localStorage.setItem('yarvo-alwaysRootMacintoshHD', 'true')
    const s = await start()
    expect(s.state.fileTreeRoot.value).toBe('/')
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
    expect(s.state.currentImage.value?.path).toBe('/home/me/Pictures/b.jpg')
    host.emit('file-open', '/home/me/Last/z.jpg')
    await settle(60)
    expect(s.state.currentFolder.value).toBe('/home/me/Last')
    host.emit('file-open', '')
    await settle(60)
    expect(s.state.currentFolder.value).toBe('/home/me/Last')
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
    expect(s.state.images.value.map((i) => i.name)).toEqual(['a.jpg', 'b.jpg', 'c.jpg'])
  })
})

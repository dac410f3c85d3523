import { beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost, resetHost } from './fakeHost'
import { makeShell } from './setup'
import {
  defaultLabelKey,
  defaultQuickAccess,
  dropIndexFor,
  parseStoredQuickAccess,
  reorderedList,
  useQuickAccess,
} from '../src/composables/useQuickAccess'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

let host: FakeHost
beforeEach(() => {
  localStorage.clear()
  host = resetHost()
})

const folders = {
  home: '/home/me', desktop: '/home/me/Desktop', documents: '/home/me/Documents',
  pictures: '/home/me/Pictures', downloads: '/home/me/Downloads', volumes: '/media/me',
}

describe('defaults', () => {
  it('builds the seven entries with their fixed labels', () => {
    expect(defaultQuickAccess(folders).map((e) => [e.name, e.path, e.icon])).toEqual([
      ['me', '/home/me', 'home'],
      ['Bureau', '/home/me/Desktop', 'desktop'],
      ['Documents', '/home/me/Documents', 'folder'],
      ['Images', '/home/me/Pictures', 'image'],
      ['Téléchargements', '/home/me/Downloads', 'download'],
      ['Volumes', '/media/me', 'disk'],
      ['Système de fichiers', '/', 'disk'],
    ])
    expect(defaultQuickAccess({ ...folders, home: '/' })[0].name).toBe('Home')
  })
})

describe('shown names', () => {
  const defaults = defaultQuickAccess(folders)

  it.each([
    // stored entry, dictionary key it is shown under
    [{ name: 'Bureau', path: '/home/me/Desktop', icon: 'desktop' }, 'quickAccessDesktop'],
    [{ name: 'Documents', path: '/home/me/Documents', icon: 'folder' }, 'quickAccessDocuments'],
    [{ name: 'Images', path: '/home/me/Pictures', icon: 'image' }, 'quickAccessPictures'],
    [{ name: 'Téléchargements', path: '/home/me/Downloads', icon: 'download' }, 'quickAccessDownloads'],
    [{ name: 'Volumes', path: '/media/me', icon: 'disk' }, 'quickAccessVolumes'],
    [{ name: 'Système de fichiers', path: '/', icon: 'disk' }, 'macintoshHD'],
    // the home entry, and folders the user added that happen to carry a default's name
    [{ name: 'me', path: '/home/me', icon: 'home' }, null],
    [{ name: 'Documents', path: '/srv/Documents', icon: 'folder' }, null],
    [{ name: 'Images', path: '/home/me/Pictures', icon: 'folder' }, null],
  ])('%o is shown under %s', (entry, key) => {
    expect(defaultLabelKey(entry, defaults)).toBe(key)
  })

  it('shows the defaults in the interface language and keeps the stored names', () => {
    localStorage.setItem('yarvo-quickAccess', JSON.stringify(defaults))
    const qa = useQuickAccess({ openEntry: () => {} })
    qa.defaultQuickAccessFolders.value = defaults
    qa.loadQuickAccess()
    expect(qa.quickAccessLabels.value).toEqual([
      'me', 'Desktop', 'Documents', 'Pictures', 'Downloads', 'Volumes', 'File System',
    ])
    expect(qa.quickAccessFolders.value.map((e) => e.name)).toEqual(defaults.map((e) => e.name))
    expect(JSON.parse(localStorage.getItem('yarvo-quickAccess')!)).toEqual(defaults)
  })
})

describe('the stored list', () => {
  const entry = { name: 'P', path: '/p', icon: 'folder' }
  it.each([
    [null, null],
    ['not json', null],
    ['{"name":"P"}', null],
    ['[{"name":"P","path":"/p"}]', null],
    ['[{"name":1,"path":"/p","icon":"folder"}]', null],
    ['[null]', null],
    ['"text"', null],
    ['[]', []],
    [JSON.stringify([{ ...entry, extra: 1 }]), [entry]],
  ])('reads %j as %j', (text, list) => {
    expect(parseStoredQuickAccess(text)).toEqual(list)
  })

  it('falls back to a copy of the defaults when unreadable, and stores nothing at start', () => {
    localStorage.setItem('yarvo-quickAccess', '{"wrong":"shape"}')
    const s = makeShell()
    s.quickAccess.defaultQuickAccessFolders.value = defaultQuickAccess(folders)
    s.quickAccess.loadQuickAccess()
    expect(s.quickAccess.quickAccessFolders.value).toEqual(s.quickAccess.defaultQuickAccessFolders.value)
    expect(s.quickAccess.quickAccessFolders.value[0]).not.toBe(s.quickAccess.defaultQuickAccessFolders.value[0])
    expect(localStorage.getItem('yarvo-quickAccess')).toBe('{"wrong":"shape"}')
  })
})

describe('reordering by drag', () => {
  // Four rows 40 px high from y = 0: middles at 20, 60, 100, 140.
  const middles = [20, 60, 100, 140]
  it.each([
    [10, 0],
    [20, 1], // exactly on a row's middle: below it
    [30, 1],
    [60, 2],
    [120, 3],
    [150, 4],
  ])('a pointer at y=%i lands before row %i', (y, index) => expect(dropIndexFor(middles, y)).toBe(index))

  it.each([
    // from, drop index, order after
    [0, 3, ['b', 'c', 'a', 'd']], // the first row dropped between the third and fourth middles
    [0, 4, ['b', 'c', 'd', 'a']],
    [3, 0, ['d', 'a', 'b', 'c']],
    [1, 1, ['a', 'b', 'c', 'd']],
    [1, 2, ['a', 'b', 'c', 'd']], // between its neighbours' middles: unchanged
    [2, 9, ['a', 'b', 'd', 'c']], // never past the end
  ])('moving row %i to drop index %i gives %j', (from, over, order) => {
    expect(reorderedList(['a', 'b', 'c', 'd'], from, over)).toEqual(order)
  })

  function withRows(count: number) {
    const box = document.createElement('div')
    Array.from({ length: count }, (_, i) => {
      const row = document.createElement('div')
      row.dataset.qaIndex = String(i)
      row.getBoundingClientRect = () => ({ top: i * 40, height: 40, bottom: i * 40 + 40 }) as DOMRect
      box.appendChild(row)
    })
    return box
  }

  it('moves a row through press, moves and release, stores it, and swallows the click', () => {
    const opened: string[] = []
    const box = withRows(4)
    const qa = useQuickAccess({ container: () => box, openEntry: (e) => void opened.push(e.path) })
    qa.quickAccessFolders.value = ['a', 'b', 'c', 'd'].map((n) => ({ name: n, path: `/${n}`, icon: 'folder' }))
    qa.quickAccessMouseDown(new MouseEvent('mousedown', { button: 0 }), 0)
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 21 }))
    expect(qa.isQuickAccessDragging.value).toBe(true)
    expect(qa.dragOverIndex.value).toBe(1)
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 120 }))
    document.dispatchEvent(new MouseEvent('mouseup'))
    qa.quickAccessClick(qa.quickAccessFolders.value[2])
    expect(qa.quickAccessFolders.value.map((e) => e.name)).toEqual(['b', 'c', 'a', 'd'])
    expect(JSON.parse(localStorage.getItem('yarvo-quickAccess')!).map((e: any) => e.name)).toEqual(['b', 'c', 'a', 'd'])
    expect(opened).toEqual([])
    expect(qa.isQuickAccessDragging.value).toBe(false)
    expect(qa.dragOverIndex.value).toBeNull()
    // A plain click (no move) opens; a right-button press starts nothing.
    qa.quickAccessMouseDown(new MouseEvent('mousedown', { button: 2 }), 1)
    expect(qa.pendingQuickAccessDragIndex.value).toBeNull()
    qa.quickAccessClick(qa.quickAccessFolders.value[0])
    expect(opened).toEqual(['/b'])
  })

  it('drops a row released exactly on the middle of the next row after that row', () => {
    const qa = useQuickAccess({ container: () => withRows(3), openEntry: () => {} })
    qa.quickAccessFolders.value = ['a', 'b', 'c'].map((n) => ({ name: n, path: `/${n}`, icon: 'folder' }))
    qa.quickAccessMouseDown(new MouseEvent('mousedown', { button: 0 }), 0)
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 60 }))
    expect(qa.dragOverIndex.value).toBe(2)
    document.dispatchEvent(new MouseEvent('mouseup'))
    expect(qa.quickAccessFolders.value.map((e) => e.name)).toEqual(['b', 'a', 'c'])
  })
})

describe('add, remove, restore', () => {
  it('adds a folder once, named after its last component', () => {
    const s = makeShell()
    s.quickAccess.addQuickAccess('/home/me/Photos')
    s.quickAccess.addQuickAccess('/home/me/Photos')
    s.quickAccess.addQuickAccess('/')
    expect(s.quickAccess.quickAccessFolders.value).toEqual([
      { name: 'Photos', path: '/home/me/Photos', icon: 'folder' },
      { name: '/', path: '/', icon: 'folder' },
    ])
    expect(JSON.parse(localStorage.getItem('yarvo-quickAccess')!)).toHaveLength(2)
  })

  it.each([
    [true, []],
    [false, ['/x']],
  ])('removing asks first (answer %s)', async (yes, left) => {
    let asked: Record<string, unknown> = {}
    host.services.set('dialog:ask', (args) => {
      asked = args
      return yes
    })
    const s = makeShell()
    s.quickAccess.quickAccessFolders.value = [{ name: 'X', path: '/x', icon: 'folder' }]
    await s.quickAccess.removeQuickAccess('/x')
    expect(asked).toEqual({ message: 'Remove "X" from quick access?', title: 'Remove', kind: 'warning' })
    expect(s.quickAccess.quickAccessFolders.value.map((e) => e.path)).toEqual(left)
  })

  it('restores only the missing defaults at the end, and says when none was missing', () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const s = makeShell()
    s.quickAccess.defaultQuickAccessFolders.value = defaultQuickAccess(folders)
    s.quickAccess.quickAccessFolders.value = [{ name: 'Mine', path: '/mine', icon: 'folder' }, { ...s.quickAccess.defaultQuickAccessFolders.value[2] }]
    expect(s.quickAccess.restoreDefaultQuickAccess()).toBe(6)
    expect(s.quickAccess.quickAccessFolders.value.map((e) => e.path).slice(0, 3)).toEqual(['/mine', '/home/me/Documents', '/home/me'])
    localStorage.removeItem('yarvo-quickAccess')
    expect(s.quickAccess.restoreDefaultQuickAccess()).toBe(0)
    expect(localStorage.getItem('yarvo-quickAccess')).toBeNull()
    expect(alert.mock.calls.map((c) => c[0])).toEqual([
      '6 quick access item(s) restored',
      'All default quick access items are already present',
    ])
  })

  it('opening an entry roots the tree for it, opens it and selects its row', async () => {
    host.folder('/', ['srv/']).folder('/srv', ['data/']).folder('/srv/data', ['a.jpg'])
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    s.tree.fileTreeRoot.value = '/home/me'
    await s.tree.openQuickAccessFolder({ name: 'data', path: '/srv/data', icon: 'folder' })
    expect(s.tree.fileTreeRoot.value).toBe('/')
    expect(s.browser.currentFolder.value).toBe('/srv/data')
    expect(s.tree.selectedPath.value).toBe('/srv/data')
  })

  it('opening an entry whose folder is missing says so and changes and stores nothing', async () => {
    host.folder('/', ['home/', 'srv/']).folder('/home/me', ['Photos/']).folder('/home/me/Photos', ['a.jpg'])
    const missing: string[] = []
    const s = makeShell({ onMissingPath: (p) => missing.push(p) })
    s.tree.homeFolder.value = '/home/me'
    s.tree.volumesFolder.value = '/media/me'
    await s.browser.loadFolder('/home/me/Photos')
    for (const path of ['/home/me/Desktop', '/media/me']) {
      await s.tree.openQuickAccessFolder({ name: 'x', path, icon: 'folder' })
    }
    expect(missing).toEqual(['/home/me/Desktop', '/media/me'])
    expect(s.tree.fileTreeRoot.value).toBe('/home/me')
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos')
    expect(s.browser.folderHistory.value).toEqual(['/home/me/Photos'])
    expect(localStorage.getItem('yarvo-lastFolder')).toBe('/home/me/Photos')
  })
})

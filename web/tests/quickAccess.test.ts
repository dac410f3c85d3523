import { beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost, resetHost } from './fakeHost'
import { makeShell } from './setup'
import {
  defaultQuickAccess,
  dropIndexFor,
  parseStoredQuickAccess,
  reorderedList,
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
    s.state.defaultQuickAccessFolders.value = defaultQuickAccess(folders)
    s.quickAccess.loadQuickAccess()
    expect(s.state.quickAccessFolders.value).toEqual(s.state.defaultQuickAccessFolders.value)
    expect(s.state.quickAccessFolders.value[0]).not.toBe(s.state.defaultQuickAccessFolders.value[0])
    expect(localStorage.getItem('yarvo-quickAccess')).toBe('{"wrong":"shape"}')
  })
})

describe('reordering by drag', () => {
  // Four rows 40 px high from y = 0: middles at 20, 60, 100, 140.
  const middles = [20, 60, 100, 140]
  it.each([
    [10, 0],
    [30, 1],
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

  function withRows(s: ReturnType<typeof makeShell>) {
    const box = document.createElement('div')
    s.state.quickAccessFolders.value.forEach((_, i) => {
      const row = document.createElement('div')
      row.dataset.qaIndex = String(i)
      row.getBoundingClientRect = () => ({ top: i * 40, height: 40, bottom: i * 40 + 40 }) as DOMRect
      box.appendChild(row)
    })
    return box
  }

  it('moves a row through press, moves and release, stores it, and swallows the click', async () => {
    const s = makeShell()
    const opened: string[] = []
    s.state.quickAccessFolders.value = ['a', 'b', 'c', 'd'].map((n) => ({ name: n, path: `/${n}`, icon: 'folder' }))
    const box = withRows(s)
    const { useQuickAccess } = await import('../src/composables/useQuickAccess')
    const qa = useQuickAccess(s.state, { container: () => box, openEntry: (e) => void opened.push(e.path) })
    qa.quickAccessMouseDown(new MouseEvent('mousedown', { button: 0 }), 0)
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 21 }))
    expect(s.state.isQuickAccessDragging.value).toBe(true)
    expect(s.state.dragOverIndex.value).toBe(1)
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 120 }))
    document.dispatchEvent(new MouseEvent('mouseup'))
    qa.quickAccessClick(s.state.quickAccessFolders.value[2])
    expect(s.state.quickAccessFolders.value.map((e) => e.name)).toEqual(['b', 'c', 'a', 'd'])
    expect(JSON.parse(localStorage.getItem('yarvo-quickAccess')!).map((e: any) => e.name)).toEqual(['b', 'c', 'a', 'd'])
    expect(opened).toEqual([])
    expect(s.state.isQuickAccessDragging.value).toBe(false)
    expect(s.state.dragOverIndex.value).toBeNull()
    // A plain click (no move) opens; a right-button press starts nothing.
    qa.quickAccessMouseDown(new MouseEvent('mousedown', { button: 2 }), 1)
    expect(s.state.pendingQuickAccessDragIndex.value).toBeNull()
    qa.quickAccessClick(s.state.quickAccessFolders.value[0])
    expect(opened).toEqual(['/b'])
  })
})

describe('add, remove, restore', () => {
  it('adds a folder once, named after its last component', () => {
    const s = makeShell()
    s.quickAccess.addQuickAccess('/home/me/Photos')
    s.quickAccess.addQuickAccess('/home/me/Photos')
    s.quickAccess.addQuickAccess('/')
    expect(s.state.quickAccessFolders.value).toEqual([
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
    s.state.quickAccessFolders.value = [{ name: 'X', path: '/x', icon: 'folder' }]
    await s.quickAccess.removeQuickAccess('/x')
    expect(asked).toEqual({ message: 'Remove "X" from quick access?', title: 'Remove', kind: 'warning' })
    expect(s.state.quickAccessFolders.value.map((e) => e.path)).toEqual(left)
  })

  it('restores only the missing defaults at the end, and says when none was missing', () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {})
    const s = makeShell()
    s.state.defaultQuickAccessFolders.value = defaultQuickAccess(folders)
    s.state.quickAccessFolders.value = [{ name: 'Mine', path: '/mine', icon: 'folder' }, { ...s.state.defaultQuickAccessFolders.value[2] }]
    expect(s.quickAccess.restoreDefaultQuickAccess()).toBe(6)
    expect(s.state.quickAccessFolders.value.map((e) => e.path).slice(0, 3)).toEqual(['/mine', '/home/me/Documents', '/home/me'])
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
    s.state.homeFolder.value = '/home/me'
    s.state.fileTreeRoot.value = '/home/me'
    await s.tree.openQuickAccessFolder({ name: 'data', path: '/srv/data', icon: 'folder' })
    expect(s.state.fileTreeRoot.value).toBe('/')
    expect(s.state.currentFolder.value).toBe('/srv/data')
    expect(s.state.selectedPath.value).toBe('/srv/data')
  })
})

import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import FileTreeSidebar from '../src/components/FileTreeSidebar.vue'
import { FakeHost, frames, resetHost, settle } from './fakeHost'
import { makeShell } from './setup'
import { revealChain, treeRootFor } from '../src/composables/useFileTree'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

let host: FakeHost
beforeEach(() => {
  localStorage.clear()
  host = resetHost()
  host.folder('/', ['home/', 'media/', 'usr/', '.snapshots/', 'swapfile'])
  host.folder('/home', ['me/'])
  host.folder('/media', ['me/'])
  host.folder('/media/me', ['Card/', '.Trash-1000/'])
  host.folder('/home/me', ['Photos/', 'Music/', '.config/', 'file.txt', 'link@', 'file-link@', 'dead-link@'])
  host.folder('/home/me/link', [])
  host.put('/home/me/file-link', 'a file behind a link')
  host.folder('/home/me/Photos', ['2024/', '2023/', 'a.jpg'])
  host.folder('/home/me/Photos/2024', [])
  host.folder('/home/me/Photos/2023', [])
  host.folder('/home/me/Music', [])
})

describe('the tree root', () => {
  const base = { alwaysRoot: false, home: '/home/me', volumes: '/media/me' }
  it.each([
    ['/home/me/Photos', base, '/home/me'],
    ['/home/me', base, '/home/me'],
    ['/home/me2/Photos', base, '/'], // a path boundary, not a text prefix
    ['/media/me/Card/DCIM', base, '/media/me/Card'],
    ['/media/me/Card', base, '/media/me/Card'],
    ['/media/me', base, '/'],
    ['/usr/share', base, '/'],
    ['/home/me/Photos', { ...base, alwaysRoot: true }, '/'],
    ['/usr/share', { ...base, home: '/' }, '/'], // before the home folder is known
  ])('%j roots at the right folder (%o)', (folder, options, root) => {
    expect(treeRootFor(folder, options)).toBe(root)
  })

  it('reveals through every folder from "/"', () => {
    expect(revealChain('/a/b')).toEqual(['/', '/a', '/a/b'])
    expect(revealChain('/a/b/')).toEqual(['/', '/a', '/a/b'])
    expect(revealChain('/')).toEqual(['/'])
  })
})

describe('children of a folder', () => {
  function shell() {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    s.tree.volumesFolder.value = '/media/me'
    return s
  }

  it('keeps folders and links to folders, not files, links to files or nothing, dot names or flagged folders, sorted by name', async () => {
    host.hidden.add('/home/me/Music')
    const s = shell()
    const children = await s.tree.loadFolderChildren('/home/me/')
    expect(children.map((c) => c.name)).toEqual(['link', 'Photos'])
    expect(children[1]).toEqual({ name: 'Photos', path: '/home/me/Photos', isDir: true })
    expect(s.tree.folderContents.value.get('/home/me')).toEqual(children)
  })

  it('keeps the way to the volumes even when flagged, and tests nothing inside the volumes folder', async () => {
    host.hidden.add('/media').add('/usr').add('/media/me/Card')
    const s = shell()
    expect((await s.tree.loadFolderChildren('/')).map((c) => c.path)).toEqual(['/home', '/media'])
    expect((await s.tree.loadFolderChildren('/media/me')).map((c) => c.path)).toEqual(['/media/me/Card'])
    const hiddenTests = host.calls.filter((c) => c.name === 'get_hidden_paths').map((c) => c.args.paths)
    expect(hiddenTests).toEqual([['/home', '/media', '/usr']])
  })

  it('stores nothing for a folder that cannot be listed', async () => {
    const s = shell()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await s.tree.loadFolderChildren('/nowhere')).toEqual([])
    expect(s.tree.folderContents.value.has('/nowhere')).toBe(false)
  })
})

describe('opening and clicking', () => {
  it('roots the tree at home and reveals the open folder, expanding the chain', async () => {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    await s.browser.loadFolder('/home/me/Photos')
    expect(s.tree.fileTreeRoot.value).toBe('/home/me')
    expect([...s.tree.expandedFolders.value]).toEqual(['/', '/home', '/home/me', '/home/me/Photos'])
    expect(s.tree.visibleTreePaths()).toEqual([
      '/home/me', '/home/me/link', '/home/me/Music', '/home/me/Photos', '/home/me/Photos/2023',
      '/home/me/Photos/2024',
    ])
  })

  it('re-roots and empties the expanded set when the root changes', async () => {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    s.tree.volumesFolder.value = '/media/me'
    host.folder('/media/me/Card', [])
    await s.browser.loadFolder('/home/me/Photos')
    await s.browser.loadFolder('/media/me/Card')
    expect(s.tree.fileTreeRoot.value).toBe('/media/me/Card')
    expect(s.tree.expandedFolders.value.has('/home/me/Photos')).toBe(false)
  })

  it('a click on the open expanded row collapses it; again expands and reopens it', async () => {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    await s.browser.loadFolder('/home/me/Photos')
    const row = { name: 'Photos', path: '/home/me/Photos', isDir: true as const }
    const opens = () => s.browser.folderHistory.value.length
    await s.tree.selectItem(row)
    expect(s.tree.expandedFolders.value.has('/home/me/Photos')).toBe(false)
    expect(opens()).toBe(1)
    await s.tree.selectItem(row)
    expect(s.tree.expandedFolders.value.has('/home/me/Photos')).toBe(true)
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos')
    await s.tree.selectItem({ name: '2024', path: '/home/me/Photos/2024', isDir: true })
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos/2024')
  })
})

describe('the keyboard in the tree', () => {
  async function ready() {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    await s.browser.loadFolder('/home/me/Photos')
    // rows: /home/me, link, Music, Photos, Photos/2023, Photos/2024
    return s
  }
  const key = (s: ReturnType<typeof makeShell>, name: string) => {
    const event = new KeyboardEvent('keydown', { key: name, cancelable: true })
    s.tree.handleTreeKeydown(event)
    return event
  }

  it('moves up and down from the open folder, and stops at the ends', async () => {
    const s = await ready()
    expect(key(s, 'ArrowDown').defaultPrevented).toBe(true)
    expect(s.tree.selectedPath.value).toBe('/home/me/Photos/2023')
    key(s, 'ArrowDown')
    key(s, 'ArrowDown')
    expect(s.tree.selectedPath.value).toBe('/home/me/Photos/2024')
    for (let i = 0; i < 6; i++) key(s, 'ArrowUp')
    expect(s.tree.selectedPath.value).toBe('/home/me')
  })

  it('starts from the first row when the open folder is not visible', async () => {
    const s = await ready()
    s.browser.currentFolder.value = '/elsewhere'
    key(s, 'ArrowDown')
    expect(s.tree.selectedPath.value).toBe('/home/me')
  })

  it('ArrowRight expands once; ArrowLeft collapses, then goes to the parent', async () => {
    const s = await ready()
    s.tree.selectedPath.value = '/home/me/link'
    host.folder('/home/me/link', ['inner/'])
    key(s, 'ArrowRight')
    await settle()
    expect(s.tree.expandedFolders.value.has('/home/me/link')).toBe(true)
    key(s, 'ArrowRight') // already expanded: left alone
    expect(s.tree.expandedFolders.value.has('/home/me/link')).toBe(true)
    key(s, 'ArrowLeft')
    expect(s.tree.expandedFolders.value.has('/home/me/link')).toBe(false)
    key(s, 'ArrowLeft')
    expect(s.tree.selectedPath.value).toBe('/home/me')
  })

  it('Enter opens the selected folder; other keys are left to the page', async () => {
    const s = await ready()
    s.tree.selectedPath.value = '/home/me/Photos/2024'
    key(s, 'Enter')
    await settle(60)
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos/2024')
    expect(key(s, 'a').defaultPrevented).toBe(false)
  })
})

describe('the sidebar', () => {
  it('keeps the width within 200-500 px while dragging and stores it', () => {
    const s = makeShell()
    s.layout.startFileTreeResize(new MouseEvent('mousedown', { cancelable: true }))
    expect(s.layout.isResizingFileTree.value).toBe(true)
    for (const [x, width] of [[50, 200], [350, 350], [900, 500]]) {
      document.dispatchEvent(new MouseEvent('mousemove', { clientX: x }))
      expect(s.layout.fileTreeWidth.value).toBe(width)
      expect(localStorage.getItem('yarvo-fileTreeWidth')).toBe(String(width))
    }
    document.dispatchEvent(new MouseEvent('mouseup'))
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }))
    expect(s.layout.fileTreeWidth.value).toBe(500)
    expect(s.layout.isResizingFileTree.value).toBe(false)
  })

  it.each([
    [null, 280],
    ['320', 320],
    ['"wide"', 280],
    ['[300]', 280],
    ['9000', 500],
    ['12', 200],
  ])('reads a stored width %j as %i', (stored, width) => {
    if (stored !== null) localStorage.setItem('yarvo-fileTreeWidth', stored)
    expect(makeShell().layout.fileTreeWidth.value).toBe(width)
  })

  it('showing the tree hides the favourites sidebar', () => {
    localStorage.setItem('yarvo-showFavoritesPanel', 'true')
    const s = makeShell()
    s.layout.toggleFileTree()
    expect(s.layout.showFileTree.value).toBe(true)
    expect(s.layout.showFavoritesPanel.value).toBe(false)
    expect(localStorage.getItem('yarvo-showFileTree')).toBe('true')
    expect(localStorage.getItem('yarvo-showFavoritesPanel')).toBe('false')
  })

  it('the always-root switch re-roots at "/" and stores itself', async () => {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    await s.browser.loadFolder('/home/me/Photos')
    s.tree.setAlwaysUseRoot(true)
    await settle()
    expect(s.tree.fileTreeRoot.value).toBe('/')
    expect(s.tree.expandedFolders.value.size).toBe(0)
    expect(localStorage.getItem('yarvo-alwaysRootMacintoshHD')).toBe('true')
  })
})

describe('the tree drawn', () => {
  it('draws again only the rows whose own state changed when a folder is listed or unfolded', async () => {
    const s = makeShell()
    s.tree.homeFolder.value = '/home/me'
    s.tree.volumesFolder.value = '/media/me'
    await s.tree.rootAt('/home/me/Photos')
    await s.tree.revealFolderInTree('/home/me/Photos')
    const tree = s.tree
    const Sidebar = defineComponent(() => () =>
      h(FileTreeSidebar, {
        show: true,
        width: 250,
        fileTreeRoot: tree.fileTreeRoot.value,
        expandedFolders: tree.expandedFolders.value,
        folderContents: tree.folderContents.value,
        currentFolder: '/home/me/Photos',
        selectedPath: null,
        quickAccessFolders: [],
        dragOverIndex: null,
        draggedQuickAccessIndex: null,
        isQuickAccessDragging: false,
      }),
    )
    const updated: string[] = []
    const wrapper = mount(Sidebar, {
      global: {
        mixins: [
          {
            updated(this: { $options: { __name?: string }; $props: { item?: { name: string } } }) {
              if (this.$options.__name === 'TreeItem') updated.push(this.$props.item!.name)
            },
          },
        ],
      },
    })
    const rows = () => wrapper.findAll('.tree-row .name').map((n) => n.text())
    await frames(1)
    expect(rows()).toEqual(['link', 'Music', 'Photos', '2023', '2024'])
    await s.tree.toggleFolder('/home/me/link')
    await settle()
    expect(wrapper.find('[data-tree-path="/home/me/link"] .chevron').classes()).toEqual(
      expect.arrayContaining(['open', 'childless']),
    )
    expect([...new Set(updated)]).toEqual(['link'])
    updated.length = 0
    await s.tree.toggleFolder('/home/me/Photos/2023')
    await settle()
    expect(wrapper.find('[data-tree-path="/home/me/Photos/2023"] .chevron').classes()).toContain('open')
    expect([...new Set(updated)]).toEqual(['2023'])
    wrapper.unmount()
  })
})

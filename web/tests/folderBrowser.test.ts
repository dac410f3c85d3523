import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost, resetHost, settle } from './fakeHost'
import { makeShell } from './setup'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

let host: FakeHost
beforeEach(() => {
  localStorage.clear()
  host = resetHost()
  host.folder('/home/me', ['Photos/', 'Other/'])
  host.folder('/home/me/Photos', ['b.JPG', 'a.png', 'notes.txt', 'x/', '.hidden.jpg'])
  host.folder('/home/me/Other', ['img10.jpg', 'img2.jpg'])
  host.folder('/home/me/Empty', [])
  host.folder('/', ['home/', 'photo.jpg'])
  host.folder('/home', ['me/'])
  host.folder('/home/me/Photos/x', [])
})
afterEach(() => vi.useRealTimers())

const names = (s: ReturnType<typeof makeShell>) => s.list.images.value.map((i) => i.name)

describe('opening a folder', () => {
  it('lists its images in name order, shows the first and stores the folder', async () => {
    const s = makeShell()
    host.sizes.set('/home/me/Photos/a.png', 10)
    await s.browser.loadFolder('/home/me/Photos/')
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos')
    expect(names(s)).toEqual(['.hidden.jpg', 'a.png', 'b.JPG'])
    expect(s.loaded).toEqual(['/home/me/Photos/.hidden.jpg'])
    expect(localStorage.getItem('yarvo-lastFolder')).toBe('/home/me/Photos')
    await settle()
    expect(s.browser.fileSizes.value).toEqual({ '/home/me/Photos/a.png': 10 })
  })

  it('tells its listener after each listing that replaced the list, not after a failed read', async () => {
    const opened: string[] = []
    const s = makeShell({ onFolderOpened: () => opened.push(s.list.images.value.map((i) => i.name).join()) })
    await s.browser.loadFolder('/home/me/Photos')
    await s.browser.loadFolder('/home/me/Gone')
    await s.browser.loadFolder('/home/me/Empty')
    expect(opened).toEqual(['.hidden.jpg,a.png,b.JPG', ''])
  })

  it('builds the first folder\'s list a task after its listing, later folders straight away', async () => {
    const s = makeShell()
    const microtasks = async () => {
      for (let i = 0; i < 60; i++) await Promise.resolve()
    }
    const first = s.browser.loadFolder('/home/me/Photos')
    await microtasks()
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos')
    expect(names(s)).toEqual([])
    await new Promise((resolve) => setTimeout(resolve, 0))
    await first
    expect(names(s)).toEqual(['.hidden.jpg', 'a.png', 'b.JPG'])
    const second = s.browser.loadFolder('/home/me/Other')
    await microtasks()
    expect(names(s)).toEqual(['img10.jpg', 'img2.jpg'])
    await second
  })

  it('builds a folder\'s list once the main screen is ready; a folder opened meanwhile takes the first one\'s place', async () => {
    let asked = 0
    let isReady = false
    const waiting: (() => void)[] = []
    const ready = () => {
      isReady = true
      for (const resolve of waiting.splice(0)) resolve()
    }
    const s = makeShell({
      mainScreenReady: () => {
        asked++
        return isReady ? Promise.resolve() : new Promise<void>((resolve) => waiting.push(resolve))
      },
    })
    const first = s.browser.loadFolder('/home/me/Photos')
    await settle()
    expect(asked).toBe(1)
    expect(names(s)).toEqual([])
    expect(s.loaded).toEqual([])
    // A second folder while the first waits: it waits for the same main screen, and the first
    // never overwrites it.
    const second = s.browser.loadFolder('/home/me/Other')
    await settle()
    expect(asked).toBe(2)
    expect(names(s)).toEqual([])
    ready()
    await first
    await second
    expect(names(s)).toEqual(['img10.jpg', 'img2.jpg'])
    expect(s.loaded).toEqual(['/home/me/Other/img10.jpg'])
    expect(s.browser.currentFolder.value).toBe('/home/me/Other')
    // Once the main screen is in place, a folder's list is built as soon as it is read.
    await s.browser.loadFolder('/home/me/Photos')
    expect(asked).toBe(3)
    expect(names(s)).toEqual(['.hidden.jpg', 'a.png', 'b.JPG'])
  })

  it('shares one cache key with and without the trailing "/"', async () => {
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Photos/')
    await s.browser.loadFolder('/home/me/Photos')
    expect(host.calls.filter((c) => c.name === 'read_directory' && c.args.path === '/home/me/Photos')).toHaveLength(1)
    expect(s.browser.folderHistory.value).toEqual(['/home/me/Photos'])
  })

  it('shows the first image while the tree still reads its folders, and finishes with the tree', async () => {
    const s = makeShell()
    let answer: () => void = () => {}
    const read = host.commands.get('read_directory')!
    host.commands.set('read_directory', async (args) => {
      if (args.path === '/home') await new Promise<void>((resolve) => (answer = resolve))
      return read(args)
    })
    let done = false
    const opening = s.browser.loadFolder('/home/me/Photos').then(() => (done = true))
    await settle(60)
    expect(s.loaded).toEqual(['/home/me/Photos/.hidden.jpg'])
    expect(done).toBe(false)
    answer()
    await opening
    expect(s.tree.expandedFolders.value.has('/home/me/Photos')).toBe(true)
  })

  it('asks the core once for a folder that the tree and the browser read at the same time', async () => {
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Photos')
    for (const path of ['/', '/home', '/home/me', '/home/me/Photos'])
      expect(host.calls.filter((c) => c.name === 'read_directory' && c.args.path === path)).toHaveLength(1)
  })

  it('keeps the list, index and search when the listing fails, and logs the error', async () => {
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Photos')
    s.list.currentIndex.value = 2
    s.list.searchQuery.value = 'b'
    await s.browser.loadFolder('/home/me/Gone')
    expect(s.browser.currentFolder.value).toBe('/home/me/Gone')
    expect(s.browser.folderHistory.value).toEqual(['/home/me/Photos', '/home/me/Gone'])
    expect(localStorage.getItem('yarvo-lastFolder')).toBe('/home/me/Gone')
    expect(names(s)).toEqual(['.hidden.jpg', 'a.png', 'b.JPG'])
    expect(s.list.currentIndex.value).toBe(2)
    expect(s.list.searchQuery.value).toBe('b')
    expect(host.logLines()).toContain('readDir error: No such file or directory (os error 2)')
  })

  it('empties the shown picture when the folder has no images', async () => {
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Photos')
    await s.browser.loadFolder('/home/me/Empty')
    expect(s.list.images.value).toEqual([])
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.browser.currentFolder.value).toBe('/home/me/Empty')
    expect(host.names('get_file_sizes')).toHaveLength(1)
  })

  it('lets only the newest of two overlapping opens apply its list', async () => {
    const s = makeShell()
    let release!: () => void
    const slow = host.commands.get('read_directory')!
    host.commands.set('read_directory', (args) => {
      if (args.path !== '/home/me/Photos') return slow(args)
      return new Promise((resolve) => (release = () => resolve(slow(args))))
    })
    const first = s.browser.loadFolder('/home/me/Photos')
    await settle()
    await s.browser.loadFolder('/home/me/Other')
    release()
    await first
    await settle()
    expect(s.browser.currentFolder.value).toBe('/home/me/Other')
    expect(names(s)).toEqual(['img10.jpg', 'img2.jpg'])
    expect(host.calls.filter((c) => c.name === 'get_file_sizes').map((c) => c.args.paths[0])).toEqual([
      '/home/me/Other/img10.jpg',
    ])
  })

  it('drops a sizes answer that arrives after a newer folder opened', async () => {
    const s = makeShell()
    host.sizes.set('/home/me/Photos/a.png', 10)
    host.sizes.set('/home/me/Other/img2.jpg', 20)
    let release!: () => void
    const sizes = host.commands.get('get_file_sizes')!
    host.commands.set('get_file_sizes', (args) => {
      if (!args.paths[0].startsWith('/home/me/Photos/')) return sizes(args)
      return new Promise((resolve) => (release = () => resolve(sizes(args))))
    })
    await s.browser.loadFolder('/home/me/Photos')
    await s.browser.loadFolder('/home/me/Other')
    await settle()
    expect(s.browser.fileSizes.value).toEqual({ '/home/me/Other/img2.jpg': 20 })
    release()
    await settle()
    expect(s.browser.fileSizes.value).toEqual({ '/home/me/Other/img2.jpg': 20 })
  })

  it('is listing from the open until its listing answers or fails, and only for the newest open', async () => {
    const s = makeShell()
    const held: (() => void)[] = []
    const read = host.commands.get('read_directory')!
    // the listings of the folders opened wait for the test; the tree's others answer at once
    host.commands.set('read_directory', (args) => {
      if (!['/home/me/Empty', '/home/me/Gone'].includes(args.path)) return read(args)
      return new Promise((resolve, reject) => held.push(() => {
        try {
          resolve(read(args))
        } catch (error) {
          reject(error)
        }
      }))
    })
    /** Lets every held listing answer until the open is done. */
    async function releaseAll(open: Promise<void>) {
      let done = false
      void open.then(() => (done = true))
      while (!done) {
        while (held.length > 0) held.shift()!()
        await settle()
      }
    }
    expect(s.browser.listingPending.value).toBe(false)
    const empty = s.browser.loadFolder('/home/me/Empty')
    await settle()
    // the folder is current, its (empty) list is not known yet
    expect(s.browser.currentFolder.value).toBe('/home/me/Empty')
    expect(s.browser.listingPending.value).toBe(true)
    await releaseAll(empty)
    expect(s.browser.listingPending.value).toBe(false)
    expect(s.list.images.value).toEqual([])
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const gone = s.browser.loadFolder('/home/me/Gone')
    await settle()
    expect(s.browser.listingPending.value).toBe(true)
    await releaseAll(gone)
    expect(s.browser.listingPending.value).toBe(false)
  })

  it('stores the reopen-the-last-folder switch', () => {
    const s = makeShell()
    expect(s.browser.openLastFolderOnStartup.value).toBe(true)
    s.browser.setOpenLastFolderOnStartup(false)
    expect(s.browser.openLastFolderOnStartup.value).toBe(false)
    expect(localStorage.getItem('yarvo-openLastFolder')).toBe('false')
  })
})

describe('opening an image by its path', () => {
  it('opens the folder "/" for /photo.jpg', async () => {
    const s = makeShell()
    await s.browser.openImagePath('/photo.jpg')
    expect(s.browser.currentFolder.value).toBe('/')
    expect(s.list.currentImage.value?.path).toBe('/photo.jpg')
  })

  it('finds a name sent in decomposed form and shows it alone', async () => {
    host.folder('/home/me/U', ['a.jpg', 'caf\u00e9.jpg'])
    const s = makeShell()
    await s.browser.openImagePath('/home/me/U/cafe\u0301.jpg')
    expect(s.list.currentIndex.value).toBe(1)
    expect(s.loaded).toEqual(['/home/me/U/caf\u00e9.jpg']) // shown at once, not after the first
    expect(s.scrolled).toEqual([1])
    expect(host.logLines()).toEqual([
      'folderPath: /home/me/U',
      'fileName: cafe\u0301.jpg',
      'images count: 2',
      'image names: a.jpg, caf\u00e9.jpg',
      'found index: 1',
      'image loaded',
    ])
  })

  it('keeps the first image when the name is not listed', async () => {
    const s = makeShell()
    await s.browser.openImagePath('/home/me/Photos/missing.jpg')
    expect(s.list.currentIndex.value).toBe(0)
    expect(host.logLines()).toContain('image not found in folder')
  })

  it('stops when the folder cannot be read: the previous list is never searched', async () => {
    host.folder('/home/me/Old', ['same.jpg', 'other.jpg'])
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Old')
    await s.browser.openImagePath('/home/me/Gone/same.jpg')
    expect(s.list.currentIndex.value).toBe(0)
    expect(s.loaded).toEqual(['/home/me/Old/other.jpg'])
    expect(host.logLines().some((l) => l.startsWith('found index'))).toBe(false)
  })
})

describe('opening a path handed over from outside', () => {
  it.each([
    // handed path, current folder after, image shown
    ['/home/me/Photos', '/home/me/Photos', '/home/me/Photos/.hidden.jpg'],
    ['/home/me/Photos/', '/home/me/Photos', '/home/me/Photos/.hidden.jpg'],
    ['/home/me/Photos/b.JPG', '/home/me/Photos', '/home/me/Photos/b.JPG'],
    // Relative to the folder the program was started in (the home folder here).
    ['Photos', '/home/me/Photos', '/home/me/Photos/.hidden.jpg'],
    ['./Photos/../Photos/b.JPG', '/home/me/Photos', '/home/me/Photos/b.JPG'],
  ])('%s opens %s and shows %s', async (path, folder, shown) => {
    const missing: string[] = []
    const s = makeShell({ onMissingPath: (p) => missing.push(p) })
    await s.browser.openHandedPath(path)
    expect(s.browser.currentFolder.value).toBe(folder)
    expect(s.loaded.at(-1)).toBe(shown)
    expect(missing).toEqual([])
  })

  it('reports a path that names nothing and changes nothing', async () => {
    const missing: string[] = []
    const s = makeShell({ onMissingPath: (p) => missing.push(p) })
    await s.browser.loadFolder('/home/me/Other')
    vi.spyOn(console, 'error').mockImplementation(() => {})
    for (const path of ['/home/me/Gone', '/home/me/Gone/x.jpg', 'Gone']) await s.browser.openHandedPath(path)
    expect(missing).toEqual(['/home/me/Gone', '/home/me/Gone/x.jpg', 'Gone'])
    expect(s.browser.currentFolder.value).toBe('/home/me/Other')
    expect(s.browser.folderHistory.value).toEqual(['/home/me/Other'])
    expect(localStorage.getItem('yarvo-lastFolder')).toBe('/home/me/Other')
    expect(names(s)).toEqual(['img10.jpg', 'img2.jpg'])
  })
})

describe('folder history', () => {
  it('adds no duplicate, steps back and forward, and cuts the forward branch', async () => {
    host.folder('/a', []).folder('/b', []).folder('/c', []).folder('/d', [])
    const s = makeShell()
    for (const f of ['/a', '/b', '/b', '/c']) await s.browser.loadFolder(f)
    expect(s.browser.folderHistory.value).toEqual(['/a', '/b', '/c'])
    expect([s.browser.canGoBack.value, s.browser.canGoForward.value]).toEqual([true, false])
    await s.browser.goBack()
    await s.browser.goBack()
    expect(s.browser.currentFolder.value).toBe('/a')
    expect(s.browser.folderHistoryIndex.value).toBe(0)
    expect([s.browser.canGoBack.value, s.browser.canGoForward.value]).toEqual([false, true])
    await s.browser.goBack() // not allowed: nothing happens
    expect(s.browser.currentFolder.value).toBe('/a')
    await s.browser.goForward()
    expect(s.browser.currentFolder.value).toBe('/b')
    await s.browser.goBack()
    await s.browser.loadFolder('/d')
    expect(s.browser.folderHistory.value).toEqual(['/a', '/d'])
    expect(s.browser.folderHistoryIndex.value).toBe(1)
    expect(s.browser.isNavigatingHistory.value).toBe(false)
  })
})

describe('the refresh on focus', () => {
  async function openOther(s: ReturnType<typeof makeShell>, index: number) {
    await s.browser.loadFolder('/home/me/Other')
    s.list.currentIndex.value = index
  }

  it('adds a new file and keeps the shown image without reloading it', async () => {
    const s = makeShell()
    await openOther(s, 1) // img2.jpg
    host.folder('/home/me/Other', ['img10.jpg', 'img2.jpg', 'a.jpg'])
    const loadsBefore = s.loaded.length
    await s.browser.refreshCurrentFolder()
    expect(names(s)).toEqual(['a.jpg', 'img10.jpg', 'img2.jpg'])
    expect(s.list.currentImage.value?.name).toBe('img2.jpg')
    expect(s.list.currentIndex.value).toBe(2)
    expect(s.loaded.length).toBe(loadsBefore)
  })

  it.each([
    // files after the change, shown index before, index and image after
    [['img10.jpg'], 1, 0, 'img10.jpg'],
    [['img2.jpg', 'z.jpg'], 0, 0, 'img2.jpg'],
  ])('when the shown image is gone (%j, index %i) shows the one at its place or the last', async (after, before, index, shown) => {
    const s = makeShell()
    await openOther(s, before)
    host.folder('/home/me/Other', after)
    await s.browser.refreshCurrentFolder()
    expect(s.list.currentIndex.value).toBe(index)
    expect(s.loaded.at(-1)).toBe(`/home/me/Other/${shown}`)
  })

  it('empties the picture when no image is left', async () => {
    const s = makeShell()
    await openOther(s, 0)
    host.folder('/home/me/Other', [])
    await s.browser.refreshCurrentFolder()
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.list.currentIndex.value).toBe(0)
  })

  it('shows the first image when a folder that had none gains some', async () => {
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Empty')
    expect(s.loaded).toEqual([])
    host.folder('/home/me/Empty', ['b.jpg', 'a.jpg'])
    await s.browser.refreshCurrentFolder()
    expect(names(s)).toEqual(['a.jpg', 'b.jpg'])
    expect(s.list.currentIndex.value).toBe(0)
    expect(s.loaded).toEqual(['/home/me/Empty/a.jpg'])
    expect(s.currentImageSrc.value).toBe('blob:/home/me/Empty/a.jpg')
  })

  it('reads nothing before a folder is open', async () => {
    const s = makeShell()
    await s.browser.refreshCurrentFolder()
    expect(host.names('read_directory')).toEqual([])
  })

  it('pauses for 3000 ms after a failed read', async () => {
    const s = makeShell()
    await openOther(s, 0)
    vi.useFakeTimers()
    host.folders.delete('/home/me/Other')
    await s.browser.refreshCurrentFolder()
    expect(s.browser.refreshPaused.value).toBe(true)
    const reads = () => host.names('read_directory').length
    const before = reads()
    await s.browser.refreshCurrentFolder()
    expect(reads()).toBe(before)
    vi.advanceTimersByTime(2999)
    expect(s.browser.refreshPaused.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(s.browser.refreshPaused.value).toBe(false)
    await s.browser.refreshCurrentFolder()
    expect(reads()).toBeGreaterThan(before)
    expect(names(s)).toEqual(['img10.jpg', 'img2.jpg']) // nothing else changed
  })

  it('reloads the expanded tree folders without the cache', async () => {
    const s = makeShell()
    await s.browser.loadFolder('/home/me/Photos')
    host.folder('/home/me/Photos', ['b.JPG', 'a.png', 'x/', 'y/'])
    await s.browser.refreshCurrentFolder()
    expect(s.tree.folderContents.value.get('/home/me/Photos')?.map((f) => f.name)).toEqual(['x', 'y'])
  })
})

describe('the dialogs', () => {
  it('opens a chosen folder after saving its bookmark, even when saving fails', async () => {
    host.services.set('dialog:open', (args) => (args.directory ? '/home/me/Photos' : null))
    host.commands.set('save_bookmark', () => {
      throw 'refused'
    })
    const s = makeShell()
    await s.browser.openFolder()
    expect(host.calls.find((c) => c.name === 'save_bookmark')?.args).toEqual({ path: '/home/me/Photos' })
    expect(s.browser.currentFolder.value).toBe('/home/me/Photos')
  })

  it('opens an image with the one "Images" filter, and nothing on cancel', async () => {
    let filters: unknown
    host.services.set('dialog:open', (args) => {
      filters = args.filters
      return '/home/me/Photos/b.JPG'
    })
    const s = makeShell()
    await s.browser.openFile()
    expect(filters).toEqual([{ name: 'Images', extensions: expect.arrayContaining(['jpg', 'srw']) }])
    expect(s.list.currentImage.value?.name).toBe('b.JPG')
    host.services.set('dialog:open', () => null)
    await s.browser.openFile()
    await s.browser.openFolder()
    expect(s.browser.folderHistory.value).toEqual(['/home/me/Photos'])
  })
})

// The viewer's edges on the real program: a folder named on the command line opens as that
// folder, and the "file-open" that names it is taken once; a path that names nothing is reported;
// the picture is fitted again whenever the stage changes size (the window, the folder tree shown
// or widened).
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join, relative as relativeTo } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { makeHome, onRoot, poll, removeHome, sleep, startApp, type App } from './harness'


/** Two 800 × 600 JPEGs in a new folder under the HOME. */
function makeFolder(home: string): string {
  const dir = join(home, 'Pictures', 'shoot')
  mkdirSync(dir, { recursive: true })
  execFileSync('vips', ['black', join(dir, 'base.v'), '800', '600', '--bands', '3'], { stdio: 'ignore' })
  for (const name of ['a.jpg', 'b.jpg']) {
    execFileSync('vips', ['linear', join(dir, 'base.v'), join(dir, name), '1', '90'], { stdio: 'ignore' })
  }
  execFileSync('rm', ['-f', join(dir, 'base.v')])
  return dir
}



interface Stage {
  folder: string | null
  count: number
  natural: [number, number]
  stage: [number, number]
  zoom: number
  fit: number
}

function stage(app: App): Promise<Stage> {
  return onRoot<Stage>(app, `
    const img = document.querySelector('.main-image')
    const el = document.querySelector('.image-wrapper')
    const natural = img && img.complete ? [img.naturalWidth, img.naturalHeight] : [0, 0]
    const size = el ? [el.clientWidth, el.clientHeight] : [0, 0]
    const fit = natural[0] > 0 ? Math.min(size[0] / natural[0], (size[1] - 48) / natural[1]) : 0
    return {
      folder: root.browser.currentFolder.value,
      count: root.list.images.value.length,
      natural, stage: size, zoom: root.viewer.zoomPan.zoom.value, fit,
    }`)
}

const fitted = (s: Stage) => s.natural[0] === 800 && Math.abs(s.zoom - s.fit) < 1e-6

let app: App | undefined
afterEach(async () => {
  if (!app) return
  await app.stop()
  removeHome(app.home)
  app = undefined
})

describe('paths handed over on the command line', () => {
  it('opens a folder argument as that folder', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    app = await startApp({ home, args: [dir] })
    const s = await poll(() => stage(app!), (x) => x.folder === dir && x.natural[0] === 800, 'the folder opened')
    expect(s.count).toBe(2)
    expect(await onRoot(app, `return root.list.currentImage.value.path`)).toBe(join(dir, 'a.jpg'))
  })

  it('opens a path relative to where the program was started as the same folder, by its full path', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    // The program starts in the runner's working folder (the web driver passes it on).
    const relative = join(relativeTo(process.cwd(), dir), 'a.jpg')
    expect(relative.startsWith('/')).toBe(false)
    app = await startApp({ home, args: [relative] })
    const s = await poll(() => stage(app!), (x) => x.folder === dir && x.natural[0] === 800, 'the folder opened by its full path')
    expect(s.count).toBe(2)
    expect(await onRoot(app, `return root.list.currentImage.value.path`)).toBe(join(dir, 'a.jpg'))
  })

  it.each([
    ['a folder', (dir: string) => dir],
    ['a photo', (dir: string) => join(dir, 'b.jpg')],
  ])('takes the "file-open" of %s once, after the page has started', async (_, handed) => {
    const home = makeHome()
    const dir = makeFolder(home)
    app = await startApp({ home, args: [handed(dir)], env: { YARVO_CONSOLE_TO_STDOUT: '1' } })
    await poll(() => stage(app!), (x) => x.folder === dir && x.natural[0] === 800, 'the folder opened')
    await poll(() => onRoot<boolean>(app!, `return root.startup.started.value`), (done) => done, 'the start-up ran')
    const received = app.output().split('\n').filter((line) => line.includes('[Yarvo Vue] Received file-open event:'))
    expect(received).toHaveLength(1)
    expect(received[0]).toContain(handed(dir))
    expect(await onRoot(app, `return root.browser.folderHistory.value`)).toEqual([dir])
  })

  it('started without an argument, announces no file and opens nothing', async () => {
    const home = makeHome()
    app = await startApp({ home, env: { YARVO_CONSOLE_TO_STDOUT: '1' } })
    await poll(() => onRoot<boolean>(app!, `return root.startup.started.value`), (done) => done, 'the start-up ran')
    expect(app.output()).toContain('[Yarvo] Startup args: [')
    expect(app.output()).not.toContain('[Yarvo] Opening file from args:')
    expect(app.output()).not.toContain('Received file-open event')
    expect(await onRoot(app, `return root.browser.currentFolder.value`)).toBeNull()
    expect(await app.browser.execute(() => document.querySelector('.empty-screen') !== null)).toBe(true)
  })

  it('says so when the path names nothing, and opens nothing', async () => {
    const home = makeHome()
    const missing = join(home, 'Pictures', 'no such folder')
    app = await startApp({ home, args: [missing] })
    const toast = await poll(
      () => app!.browser.execute(() => document.querySelector('.toast')?.textContent ?? ''),
      (text) => text !== '',
      'the message',
    )
    expect(toast).toContain(missing)
    expect(await onRoot(app, `return root.browser.currentFolder.value`)).toBeNull()
    expect(await app.browser.execute(() => document.querySelector('.empty-screen') !== null)).toBe(true)
  })
})

describe('the stage re-fits when its size changes', () => {
  it('after the window is resized, the folder tree is shown and the tree is widened', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    app = await startApp({ home, args: [dir] })
    await poll(() => stage(app!), (x) => x.folder === dir && x.natural[0] === 800, 'the folder opened')
    await onRoot(app, `root.viewer.zoomPan.activateFitMode()`)
    const first = await poll(() => stage(app!), fitted, 'the first fit')

    await app.browser.setWindowSize(900, 640)
    const smaller = await poll(() => stage(app!), (x) => x.stage[0] < first.stage[0] && fitted(x), 'the fit after the window shrank')
    expect(smaller.zoom).toBeLessThan(first.zoom)

    await onRoot(app, `if (!root.layout.showFileTree.value) root.layout.toggleFileTree()`)
    const narrower = await poll(() => stage(app!), (x) => x.stage[0] < smaller.stage[0] && fitted(x), 'the fit beside the tree')
    expect(narrower.zoom).toBeLessThan(smaller.zoom)

    await onRoot(app, `root.layout.fileTreeWidth.value = 450`)
    const widened = await poll(() => stage(app!), (x) => x.stage[0] < narrower.stage[0] && fitted(x), 'the fit beside the wider tree')
    expect(widened.zoom).toBeLessThan(narrower.zoom)
  })
})

describe('the strip resize band', () => {
  it('is grabbed on the strip\'s edge, also just above it, and never pans the picture', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    app = await startApp({ home, args: [dir] })
    await poll(() => stage(app!), (x) => x.folder === dir && x.natural[0] === 800, 'the folder opened')
    const stripEdge = () =>
      poll(
        () => app!.browser.execute(() => {
          const bar = document.querySelector('.thumbnails-bar')
          if (!bar) return null
          const box = bar.getBoundingClientRect()
          return { x: Math.round(box.left + box.width / 2), top: Math.round(box.top), height: Math.round(box.height) }
        }),
        (v) => v !== null,
        'the strip',
      ) as Promise<{ x: number; top: number; height: number }>
    const edge = await stripEdge()
    let height = edge.height
    // the band runs along the whole edge of the strip
    const band = await app.browser.execute(() => {
      const r = document.querySelector('.thumbnails-bar .resize-handle')!.getBoundingClientRect()
      return [r.width, r.height]
    })
    expect(band).toEqual([expect.any(Number), 4])
    expect(band[0]).toBeGreaterThan(edge.x)
    // on the border line, and one pixel above it over the stage
    for (const above of [0, 1]) {
      const { x, top } = await stripEdge()
      const y = top - above
      const before = await onRoot<{ x: number; y: number }>(app, `return root.viewer.zoomPan.imageOffset.value`)
      await app.browser
        .action('pointer')
        .move({ x, y })
        .down({ button: 0 })
        .move({ x, y: y - 40, duration: 100 })
        .up({ button: 0 })
        .perform()
      const after = await onRoot<{ height: number; offset: { x: number; y: number } }>(app, `
        return { height: root.layout.thumbnailsHeight.value, offset: root.viewer.zoomPan.imageOffset.value }`)
      expect(after.height).toBeGreaterThan(height)
      expect(after.offset).toEqual(before)
      height = after.height
    }
  })
})

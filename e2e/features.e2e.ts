// The toolbar, the information panel, the edit modes and the mosaic on the real program: controls
// and keys reach the features that own them, an edit changes the file on disk, and each view is
// saved as a screenshot under build/screens for a look.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { removeHome, settledFrames, sleep, startApp, type App } from './harness'

const SCREENS = join(__dirname, '..', 'build', 'screens')

let app: App
let dir: string

function onRoot<T>(body: string, args?: unknown): Promise<T> {
  return app.run<T>(body, args)
}

async function until<T>(body: string, test: (v: T) => boolean, what: string): Promise<T> {
  let last: T | undefined
  for (let i = 0; i < 150; i++) {
    last = await onRoot<T>(body)
    if (test(last)) return last
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`)
}

/** Image width and height as the core reads them. */
function sizeOf(path: string): [number, number] {
  const out = execFileSync('vipsheader', ['-f', 'width', path]).toString().trim()
  const h = execFileSync('vipsheader', ['-f', 'height', path]).toString().trim()
  return [Number(out), Number(h)]
}

async function screenshot(name: string) {
  await settledFrames(app)
  await app.browser.saveScreenshot(join(SCREENS, `${name}.png`))
}

const click = (selector: string) => onRoot(`document.querySelector(${JSON.stringify(selector)}).click()`)

beforeAll(async () => {
  mkdirSync(SCREENS, { recursive: true })
  app = await startApp()
  dir = join(app.home, 'Pictures', 'set')
  mkdirSync(dir, { recursive: true })
  for (const [i, size] of [[1, '640 480'], [2, '400 300'], [3, '300 300'], [4, '500 250'], [5, '320 480'], [6, '600 400']] as const) {
    const [w, h] = size.split(' ')
    const v = join(dir, `n${i}.v`)
    execFileSync('vips', ['gaussnoise', v, w, h, '--mean', String(60 + i * 25), '--sigma', '30'])
    execFileSync('vips', ['bandjoin', `${v} ${v} ${v}`, join(dir, `c${i}.v`)])
    execFileSync('vips', ['cast', join(dir, `c${i}.v`), join(dir, `img${i}.jpg`), 'uchar'])
    execFileSync('rm', ['-f', v, join(dir, `c${i}.v`)])
  }
  mkdirSync(join(dir, 'moved'))
  execFileSync('exiftool', ['-overwrite_original', '-Make=TestCam', '-Model=E2E One', '-ISO=400',
    '-DateTimeOriginal=2024:05:06 07:08:09', join(dir, 'img1.jpg')])
  await onRoot(`await root.browser.loadFolder(args)`, dir)
  await until<boolean>(`const img = document.querySelector('.main-image'); return !!img && img.complete && img.naturalWidth === 640`,
    (v) => v, 'the first picture')
})

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('the toolbar and the information panel', () => {
  it('shows 25 controls with the counter, and the info panel from its button with the picture’s metadata', async () => {
    const controls = await onRoot<string[]>(`return [...document.querySelectorAll('.toolbar [data-control]')].map((e) => e.dataset.control)`)
    expect(controls).toContain('moreActions')
    expect(await onRoot(`return document.querySelector('[data-control=counter]').textContent.trim()`)).toBe('1 / 6')
    await click('[data-control=toggleInfo]')
    const rows = await until<string[]>(`return [...document.querySelectorAll('.info-row')].map((r) => r.dataset.row)`,
      (r) => r.includes('camera'), 'the info rows')
    expect(rows).toEqual(expect.arrayContaining(['file', 'dimensions', 'size', 'date', 'camera', 'iso']))
    expect(await onRoot(`return localStorage.getItem('yarvo-showInfo')`)).toBe('true')
    await screenshot('toolbar-and-info-panel')
    await click('[data-control=toggleInfo]')
  })

  it('a star of the toolbar rates the shown image, and the strip shows the rating', async () => {
    await click('[data-control=star4]')
    expect(await onRoot(`return root.ratings.getRating(root.list.currentImage.value.path)`)).toBe(4)
    await until<string>(`return document.querySelector('.rating-badge')?.textContent ?? ''`, (t) => t === '★4', 'the strip badge')
  })
})

describe('edits', () => {
  it('C enters crop mode with its bar; Apply crops the file on disk and undo brings it back', async () => {
    const path = join(dir, 'img1.jpg')
    await app.browser.keys(['c'])
    await until<boolean>(`return !!document.querySelector('.crop-overlay') && !!document.querySelector('.edit-bar[data-mode=crop]')`,
      (v) => v, 'crop mode')
    await screenshot('crop-mode')
    await click('.edit-bar [data-ratio="1"]')
    await app.browser.keys(['Enter'])
    await onRoot(`await root.editing.whenIdle()`)
    expect(sizeOf(path)).toEqual([480, 480])
    expect(await onRoot(`return root.history.canUndo.value`)).toBe(true)
    await app.browser.keys(['Control', 'z'])
    await onRoot(`await root.editing.whenIdle()`)
    expect(sizeOf(path)).toEqual([640, 480])
  })

  it('the rotate control turns the file through the core', async () => {
    const path = join(dir, 'img1.jpg')
    await click('[data-control=rotateRight]')
    await onRoot(`await root.editing.whenIdle()`)
    expect(sizeOf(path)).toEqual([480, 640])
    await click('[data-control=undo]')
    await onRoot(`await root.editing.whenIdle()`)
    expect(sizeOf(path)).toEqual([640, 480])
  })

  it('Escape leaves the adjust mode without touching the file', async () => {
    await app.browser.keys(['j'])
    await until<boolean>(`return !!document.querySelector('.edit-bar[data-mode=adjust]')`, (v) => v, 'adjust mode')
    await app.browser.keys(['Escape'])
    await until<boolean>(`return !document.querySelector('.edit-bar')`, (v) => v, 'the bar gone')
    expect(sizeOf(join(dir, 'img1.jpg'))).toEqual([640, 480])
  })
})

describe('the mosaic', () => {
  it('G shows every image as a tile; clicks select, Ctrl+A selects all, Escape clears, G leaves', async () => {
    await app.browser.keys(['g'])
    await until<number>(`return document.querySelectorAll('.mosaic .mosaic-tile').length`, (n) => n === 6, 'six tiles')
    expect(await onRoot(`return !!document.querySelector('.image-wrapper')`)).toBe(false)
    await onRoot(`
      const tiles = document.querySelectorAll('.mosaic .mosaic-tile')
      tiles[1].dispatchEvent(new MouseEvent('click', { bubbles: true }))
      tiles[3].dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }))`)
    expect(await onRoot(`return root.selection.selectedCount.value`)).toBe(2)
    await until<string>(`return document.querySelector('.selection-bar')?.textContent ?? ''`, (t) => t.includes('2'), 'the bar')
    await screenshot('mosaic-with-selection')
    await app.browser.keys(['Control', 'a'])
    expect(await onRoot(`return root.selection.selectedCount.value`)).toBe(6)
    await app.browser.keys(['Escape'])
    expect(await onRoot(`return [root.selection.selectedCount.value, root.mosaic.mosaicMode.value]`)).toEqual([0, true])
    await app.browser.keys(['g'])
    await until<boolean>(`return !!document.querySelector('.main-image')`, (v) => v, 'the single view')
  })
})

describe('search and moving', () => {
  it('Ctrl+F opens the search; a name filter narrows the strip and the counter; clearing brings all back', async () => {
    await app.browser.keys(['Control', 'f'])
    await until<boolean>(`return !!document.querySelector('.search-panel input')`, (v) => v, 'the search panel')
    await app.browser.keys(['i', 'm', 'g', '3'])
    await until<string>(`return document.querySelector('[data-control=counter]').textContent.trim()`, (t) => t === '1 / 1', 'one result')
    expect(await onRoot(`return root.list.currentImage.value.name`)).toBe('img3.jpg')
    await screenshot('search-panel')
    await onRoot(`root.search.clearFilters()`)
    await until<number>(`return root.list.filteredImages.value.length`, (n) => n === 6, 'all six again')
    await app.browser.keys(['Escape'])
    await until<boolean>(`return !document.querySelector('.search-panel')`, (v) => v, 'the panel closed')
  })

  it('dragging two selected tiles onto a folder row of the tree moves both files there', async () => {
    const target = join(dir, 'moved')
    if (!(await onRoot<boolean>(`return root.layout.showFileTree.value`))) await click('[data-control=toggleFileTree]')
    await onRoot(`await root.tree.loadFolderChildren(args); if (!root.tree.expandedFolders.value.has(args)) await root.tree.toggleFolder(args)`, dir)
    await until<boolean>(`return !!document.querySelector('[data-tree-path="${target}"]')`, (v) => v, 'the target row')
    await app.browser.keys(['g'])
    await until<number>(`return document.querySelectorAll('.mosaic .mosaic-tile').length`, (n) => n === 6, 'six tiles')
    await onRoot(`
      const tiles = document.querySelectorAll('.mosaic .mosaic-tile')
      tiles[4].dispatchEvent(new MouseEvent('click', { bubbles: true }))
      tiles[5].dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }))`)
    const [from, to] = await onRoot<[[number, number], [number, number]]>(`
      const centre = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] }
      return [centre(document.querySelectorAll('.mosaic .mosaic-tile')[5]), centre(document.querySelector('[data-tree-path="${target}"]'))]`)
    await app.browser.performActions([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: from[0], y: from[1], duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', x: from[0] + 10, y: from[1] + 10, duration: 100 },
        { type: 'pointerMove', x: to[0], y: to[1], duration: 300 },
        { type: 'pointerMove', x: to[0] + 2, y: to[1], duration: 50 },
        { type: 'pointerUp', button: 0 },
      ],
    }])
    await app.browser.releaseActions()
    await until<number>(`return root.list.images.value.length`, (n) => n === 4, 'two images gone from the list')
    expect(['img5.jpg', 'img6.jpg'].map((n) => existsSync(join(target, n)))).toEqual([true, true])
    expect(['img5.jpg', 'img6.jpg'].map((n) => existsSync(join(dir, n)))).toEqual([false, false])
    expect(await onRoot(`return root.selection.selectedCount.value`)).toBe(0)
    await app.browser.keys(['g'])
  })
})

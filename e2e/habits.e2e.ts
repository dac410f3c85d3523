// Everyday habits on the real program: a Delete pressed during a slideshow, an undo whose copy has
// gone, an edit the disk refuses, and the delete dialog's look in both themes.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, unlinkSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { pathHash } from '../web/src/lib/imageNames'
import { makePhotos } from './photos'
import { poll, removeHome, startApp, type App } from './harness'

let app: App
let undoDir: string
let trashDir: string
const SHOTS = join(__dirname, '..', 'build', 'e2e-shots')
const DIALOG = '[data-dialog="delete"]'

/** Runs a function body with the page's root component as `root`. */
const page = <T = unknown>(body: string, args?: unknown) =>
  app.run<T>(body, args)
const idle = () => page(`await root.editing.whenIdle()`)
const current = () => page<string | null>(`return root.list.currentImage.value?.path ?? null`)
const toast = () => page<string>(`return document.querySelector('.toast')?.textContent ?? ''`)
/** Takes away a notice an earlier test left on screen. */
const clearToast = () => page(`root.shell.toastMessage.value = null`)
/** How many entries of a file the undo and the redo lists hold (the lists serve the whole run). */
const entriesOf = (path: string) =>
  page<[number, number]>(
    `return [root.history.undoStack.value, root.history.redoStack.value].map((l) => l.filter((e) => e.imagePath === args).length)`,
    path,
  )

/** A folder of its own below Pictures with PNG pictures of different colours, and their paths. */
function folder(name: string, count: number): string[] {
  const dir = join(app.home, 'Pictures', name)
  return makePhotos(dir, Array.from({ length: count }, (_, i) => ({ name: `p${i + 1}.png`, width: 160, height: 120 })))
}

/** Opens the folder of `path` and waits for that picture on the stage. */
async function open(path: string) {
  const dir = path.slice(0, path.lastIndexOf('/'))
  await page(`await root.browser.loadFolder(args)`, dir)
  const index = await page<number>(`return root.list.filteredImages.value.findIndex((i) => i.path === args)`, path)
  if (index > 0) await page(`root.viewer.stage.goToIndex(args)`, index)
  await poll(current, (p) => p === path, `${path} shown`)
}

/** The change copies in the undo folder made for a path, oldest first. */
const changeCopies = (path: string) =>
  (existsSync(undoDir) ? readdirSync(undoDir) : []).filter((n) => n.startsWith(`${pathHash(path)}_`)).sort()

/** The text of the page's alert box once it is open, or '' when none opens. */
async function alertText(tries = 200): Promise<string> {
  return poll(
    async () => {
      try {
        return await app.browser.getAlertText()
      } catch {
        return ''
      }
    },
    (text) => text !== '',
    'the alert',
    tries,
  ).catch(() => '')
}

const press = (...keys: string[]) => app.browser.keys(keys)

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true })
  app = await startApp()
  undoDir = join(app.home, '.cache', 'com.yarvo.viewer', 'undo-cache')
  trashDir = join(app.home, '.local', 'share', 'Trash', 'files')
})

afterAll(async () => {
  await app?.stop()
  if (app) removeHome(app.home)
})

describe('Delete during a slideshow', () => {
  it('holds the show while the dialog is open, and deletes the photo the dialog was opened for', async () => {
    const photos = folder('show', 6)
    await open(photos[0])
    const delay = 1000
    await page(`root.slideshow.setSlideshowDelay(args)`, delay)
    await press('s')
    // The show runs: it steps once before the dialog is opened.
    await poll(current, (p) => p !== photos[0], 'the show stepping')
    await press('Delete')
    await app.browser.$(DIALOG).waitForDisplayed({ timeout: 10_000 })
    const named = await app.browser.$(`${DIALOG} .delete-name`).getText()
    const target = photos.find((p) => p.endsWith(`/${named}`))!
    expect(target).toBeDefined()
    expect(await current()).toBe(target)

    // Two delays and more pass on the page's own clock; at every look the show is where it was.
    const start = await page<number>(`return performance.now()`)
    const looks = await poll(
      () =>
        page<{ at: string | null; name: string; elapsed: number }>(
          `return { at: root.list.currentImage.value?.path ?? null,
                    name: document.querySelector('${DIALOG} .delete-name')?.textContent ?? '',
                    elapsed: performance.now() - args }`,
          start,
        ).then((look) => {
          expect([look.at, look.name]).toEqual([target, named])
          return look
        }),
      (look) => look.elapsed > 2.5 * delay,
      'two slideshow delays',
    )
    expect(looks.elapsed).toBeGreaterThan(2 * delay)

    await press('Enter')
    await app.browser.$(DIALOG).waitForExist({ reverse: true, timeout: 10_000 })
    await idle()
    await poll(async () => existsSync(target), (there) => !there, 'the photo gone from its folder')
    expect(readdirSync(trashDir)).toEqual([named])
    for (const photo of photos.filter((p) => p !== target)) expect(existsSync(photo), photo).toBe(true)
    // The show goes on once the dialog has closed.
    const after = await current()
    await poll(current, (p) => p !== after, 'the show stepping again')
    await press('s')
  })
})

describe('an undo whose copy has gone', () => {
  it('says so once, and the next undo reaches the change before it', async () => {
    const [file] = folder('lost-copy', 1)
    const original = readFileSync(file)
    await open(file)
    await press('h')
    await idle()
    await press('r')
    await idle()
    const copies = changeCopies(file)
    expect(copies).toHaveLength(2)
    // The newest copy is cleaned away.
    unlinkSync(join(undoDir, copies[1]))
    const turned = readFileSync(file)

    await press('Control', 'z')
    expect(await alertText()).toBe('This change can no longer be undone: its undo copy is gone')
    await app.browser.acceptAlert()
    await idle()
    expect(readFileSync(file).equals(turned)).toBe(true)
    expect(await entriesOf(file)).toEqual([1, 0])

    await press('Control', 'z')
    await idle()
    expect(await alertText(10)).toBe('')
    expect(readFileSync(file).equals(original)).toBe(true)
    expect(await entriesOf(file)).toEqual([0, 1])
    expect(await app.browser.$('.toolbar [data-control="redo"]').isEnabled()).toBe(true)
  })
})

describe('an edit the disk refuses', () => {
  // Root writes through file modes, so the folder or the file is made immutable instead.
  it.each([
    ['in a folder that refuses new files', 'locked-folder', (file: string) => file.slice(0, file.lastIndexOf('/'))],
    ['of a file that refuses changes', 'locked-file', (file: string) => file],
  ])('an edit %s says why, leaves the file and no undo copy behind', async (_case, name, locked) => {
    const [file] = folder(name, 1)
    const before = readFileSync(file)
    await open(file)
    await clearToast()
    execFileSync('chattr', ['+i', locked(file)])
    try {
      await press('r')
      const text = await poll(toast, (t) => t !== '', 'the message')
      expect(text).toMatch(/^The image could not be changed: Erreur de \S.*\S/)
      await idle()
      expect(readFileSync(file).equals(before)).toBe(true)
      expect(changeCopies(file)).toEqual([])
      expect(await entriesOf(file)).toEqual([0, 0])
    } finally {
      execFileSync('chattr', ['-i', locked(file)])
    }
  })
})

describe('a move that moves only some files', () => {
  it('says how many were moved and how many were not, and why', async () => {
    const photos = folder('partly', 3)
    const dest = join(app.home, 'Pictures', 'partly-sorted')
    mkdirSync(dest)
    await open(photos[0])
    // An immutable file cannot be moved, even by root.
    await clearToast()
    execFileSync('chattr', ['+i', photos[1]])
    try {
      await page(`root.selection.selectAll(args.paths); await root.moves.moveSelectionTo(args.dest)`, { paths: photos, dest })
      const text = await poll(toast, (t) => t !== '', 'the notice')
      expect(text).toMatch(/^2 image\(s\) moved, 1 not moved: \S/)
      expect(text).toContain(photos[1])
      expect(readdirSync(dest).sort()).toEqual(['p1.png', 'p3.png'])
      expect(await page<string[]>(`return root.list.images.value.map((i) => i.name)`)).toEqual(['p2.png'])
    } finally {
      execFileSync('chattr', ['-i', photos[1]])
    }
  })
})

describe('the delete dialog', () => {
  it.each(['light', 'dark'])('shows the file name legibly in the %s theme', async (theme) => {
    const [file] = folder(`dialog-${theme}`, 1)
    await open(file)
    await page(`document.documentElement.setAttribute('data-theme', args)`, theme)
    await clearToast()
    await poll(
      () => page<number>(`const img = document.querySelector('.main-image'); return img?.complete ? img.naturalWidth : 0`),
      (width) => width > 0,
      'the picture on the stage',
    )
    await press('Delete')
    await app.browser.$(DIALOG).waitForDisplayed({ timeout: 10_000 })
    const colours = await page<{ name: string; box: string }>(`
      const name = document.querySelector('${DIALOG} .delete-name')
      return { name: getComputedStyle(name).color, box: getComputedStyle(name.closest('.modal')).backgroundColor }`)
    expect(colours.name).not.toBe(colours.box)
    await app.browser.saveScreenshot(join(SHOTS, `habits-delete-dialog-${theme}.png`))
    await press('Escape')
    await app.browser.$(DIALOG).waitForExist({ reverse: true, timeout: 10_000 })
    expect(existsSync(file)).toBe(true)
  })
})

// Organising through the real program: the search panel narrows the list by name, extension and
// size; stars given from the toolbar and the D key outlive a restart; an album made from the
// image menu gathers photos of two folders into one view; the mosaic selects with Ctrl and Shift
// and a drag onto a folder of the tree moves the files on disk, their ratings with them; the
// menu's Copy path reaches the system clipboard.
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { onRoot, programPerTest, sleep, type App } from './harness'

const { start, restart } = programPerTest()

/** Saves the window as build/screens/<name>.png, for a look. */
async function screenshot(a: App, name: string) {
  const screens = join(__dirname, '..', 'build', 'screens')
  mkdirSync(screens, { recursive: true })
  await a.browser.saveScreenshot(join(screens, `${name}.png`))
}

const vips = (...args: string[]) => execFileSync('vips', args, { stdio: 'ignore' })

/**
 * Makes the pictures a test needs, named as given: "small" pictures are 48 x 48 JPEGs or PNGs of a
 * few KB (by the name's extension, upper case allowed), "big" ones 600 x 400 JPEGs of noise, well
 * over 100 KB. Answers the folder.
 */
function makeFolder(dir: string, files: Record<string, 'small' | 'big'>): string {
  mkdirSync(dir, { recursive: true })
  const work = mkdtempSync(join(tmpdir(), 'yarvo-fixture-'))
  const made = new Map<string, string>()
  const source = (kind: 'small' | 'big', ext: string) => {
    const key = `${kind}.${ext}`
    let path = made.get(key)
    if (!path) {
      path = join(work, key)
      const [w, h] = kind === 'small' ? ['48', '48'] : ['600', '400']
      vips('gaussnoise', join(work, 'n.v'), w, h, '--mean', '128', '--sigma', '60')
      vips('bandjoin', `${join(work, 'n.v')} ${join(work, 'n.v')} ${join(work, 'n.v')}`, join(work, 'c.v'))
      vips('cast', join(work, 'c.v'), ext === 'png' ? path : `${path}[Q=95]`, 'uchar')
      made.set(key, path)
    }
    return path
  }
  for (const [name, kind] of Object.entries(files)) {
    const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase()
    copyFileSync(source(kind, ext === 'png' ? 'png' : 'jpg'), join(dir, name))
  }
  rmSync(work, { recursive: true, force: true })
  return dir
}

/** Runs a function body against the root component's exposed members (`root`). */

/** Polls a page value until `test` holds; answers the last value. */
async function until<T>(a: App, body: string, test: (value: T) => boolean, what: string, args?: unknown): Promise<T> {
  let last: T | undefined
  for (let i = 0; i < 150; i++) {
    last = await onRoot<T>(a, body, args)
    if (test(last)) return last
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`)
}

/** What the viewer works on: the filtered list's names, the toolbar counter, the current file. */
interface Seen {
  names: string[]
  counter: string
  shown: string | null
  noResults: boolean
}

const SEEN = `
  return {
    names: root.list.filteredImages.value.map((i) => i.name),
    counter: document.querySelector('[data-control=counter]')?.textContent?.trim() ?? '',
    shown: root.list.currentImage.value?.name ?? null,
    noResults: !!document.querySelector('.no-results'),
  }`

const seen = (a: App) => onRoot<Seen>(a, SEEN)
const untilSeen = (a: App, test: (s: Seen) => boolean, what: string) => until<Seen>(a, SEEN, test, what)

/** Opens a folder from the page and waits for its first picture and its whole list. */
async function openFolder(a: App, dir: string, count: number): Promise<void> {
  await onRoot(a, 'await root.browser.loadFolder(args)', dir)
  await until<boolean>(
    a,
    `const img = document.querySelector('.main-image')
     return !!img && img.complete && img.naturalWidth > 0 &&
       root.list.images.value.length === args`,
    (ok) => ok,
    `the folder ${dir}`,
    count,
  )
}

async function click(a: App, selector: string) {
  const el = a.browser.$(selector)
  await el.waitForClickable({ timeout: 10_000 })
  await el.click()
}

/** A left click on an element with a key held (the driver keeps the key down around the click). */
async function clickWith(a: App, key: 'Control' | 'Shift', selector: string) {
  const code = key === 'Control' ? '\uE009' : '\uE008'
  const box = await centre(a, selector)
  await a.browser.performActions([
    {
      type: 'key',
      id: 'keyboard',
      actions: [{ type: 'keyDown', value: code }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: code }],
    },
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pause' },
        { type: 'pointerMove', x: box.x, y: box.y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
        { type: 'pause' },
      ],
    },
  ])
  await a.browser.releaseActions()
}

/** The middle of an element's part inside the window, in whole pixels. */
function centre(a: App, selector: string): Promise<{ x: number; y: number }> {
  return a.run(`
    const el = document.querySelector(args)
    if (!el) throw new Error('nothing matches ' + args)
    const r = el.getBoundingClientRect()
    const left = Math.max(r.left, 0), right = Math.min(r.right, window.innerWidth)
    const top = Math.max(r.top, 0), bottom = Math.min(r.bottom, window.innerHeight)
    return { x: Math.round((left + right) / 2), y: Math.round((top + bottom) / 2) }`, selector)
}

/**
 * A right click in the middle of an element, made by the X server itself: the driver reports the
 * release of its right button as a left click, which would close the menu that the press opened.
 */
async function rightClick(a: App, selector: string) {
  const at = await centre(a, selector)
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Yarvo Viewer$'], { encoding: 'utf8' })
    .trim()
    .split('\n')[0]
  execFileSync('xdotool', ['mousemove', '--window', window, String(at.x), String(at.y), 'click', '3'])
}

/**
 * Presses the left button on one element, travels to another in a few steps (the first of 3 px,
 * short of a drag) and releases it there.
 */
async function dragTo(a: App, fromSelector: string, toSelector: string) {
  const from = await centre(a, fromSelector)
  const to = await centre(a, toSelector)
  await a.browser.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: from.x, y: from.y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', x: from.x + 3, y: from.y, duration: 50 },
        { type: 'pointerMove', x: from.x + 20, y: from.y + 10, duration: 100 },
        { type: 'pointerMove', x: to.x + 10, y: to.y - 2, duration: 300 },
        { type: 'pointerMove', x: to.x, y: to.y, duration: 50 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ])
  await a.browser.releaseActions()
}

async function press(a: App, ...keys: string[]) {
  await a.browser.keys(keys)
}

function stored<T>(a: App, key: string): Promise<T | null> {
  return a.run<T | null>('const v = localStorage.getItem(args); return v === null ? null : JSON.parse(v)', key)
}

describe('search and filters', () => {
  it('Ctrl+F opens the panel; a name, an extension chip and a size preset narrow the list', async () => {
    const a = await start()
    const trip = makeFolder(join(a.home, 'Pictures', 'trip'), {
      'beach-day.jpg': 'small',
      'BEACH-night.jpg': 'small',
      'dunes.JPG': 'small',
      'harbour.png': 'small',
      'sunset-wide.jpg': 'big',
    })
    expect(statSync(join(trip, 'sunset-wide.jpg')).size).toBeGreaterThan(102400)
    await openFolder(a, trip, 5)
    const all = (await seen(a)).names
    expect([...all].sort()).toEqual(['BEACH-night.jpg', 'beach-day.jpg', 'dunes.JPG', 'harbour.png', 'sunset-wide.jpg'])

    await press(a, 'Control', 'f')
    await a.browser.$('.search-panel').waitForDisplayed({ timeout: 5000 })
    await a.browser.waitUntil(() => onRoot<boolean>(a, `return document.activeElement === document.querySelector('.search-panel input')`), {
      timeout: 5000,
      timeoutMsg: 'the search field takes the focus',
    })
    // Typed into the focused field, key by key: the name filter ignores case.
    await press(a, ...'Beach'.split(''))
    let s = await untilSeen(a, (x) => x.names.length === 2, 'two beach pictures')
    expect([...s.names].sort()).toEqual(['BEACH-night.jpg', 'beach-day.jpg'])
    expect(s.counter).toBe('1 / 2')
    expect(await a.browser.$('.search-count').getText()).toBe('2 / 5')
    expect(await a.browser.$('[data-indicator=filterActive]').isExisting()).toBe(true)

    // Nothing matches: the viewer says so and the counter reads 1 / 0.
    await press(a, 'z')
    s = await untilSeen(a, (x) => x.noResults, 'the no-results view')
    expect(s.counter).toBe('1 / 0')
    expect(await a.browser.$('.search-count').getText()).toBe('0 / 5')
    expect(await a.browser.$('.no-results').getText()).toBe('No results')

    await click(a, '.search-panel .clear-btn')
    s = await untilSeen(a, (x) => x.names.length === 5, 'the whole list again')
    expect(await a.browser.$('.search-panel').isDisplayed()).toBe(true)
    expect(await a.browser.$('.search-panel .clear-btn').isExisting()).toBe(false)

    // One chip per extension, JPG and jpg together; a chip toggles.
    const chips = await onRoot<string[]>(a, `return [...document.querySelectorAll('.search-panel .chip')].map((c) => c.textContent)`)
    expect(chips).toEqual([' .jpg', ' .png'])
    await click(a, '.search-panel .chip:nth-child(2)')
    s = await untilSeen(a, (x) => x.names.length === 1, 'the PNG alone')
    expect(s.names).toEqual(['harbour.png'])
    expect(s.shown).toBe('harbour.png')
    await click(a, '.search-panel .chip:nth-child(2)')
    await click(a, '.search-panel .chip:nth-child(1)')
    s = await untilSeen(a, (x) => x.names.length === 4, 'the JPEGs, both spellings')
    expect([...s.names].sort()).toEqual(['BEACH-night.jpg', 'beach-day.jpg', 'dunes.JPG', 'sunset-wide.jpg'])
    await click(a, '.search-panel .chip:nth-child(1)')
    await untilSeen(a, (x) => x.names.length === 5, 'no extension filter')

    // The size presets: "< 100 KB" leaves out the one big picture; "1 - 5 MB" keeps nothing.
    await a.browser.$('.search-panel select').selectByAttribute('value', 'small')
    s = await untilSeen(a, (x) => x.names.length === 4, 'the small pictures')
    expect(s.names).not.toContain('sunset-wide.jpg')
    expect(await a.browser.$('.search-count').getText()).toBe('4 / 5')
    await a.browser.$('.search-panel select').selectByAttribute('value', 'large')
    s = await untilSeen(a, (x) => x.names.length === 0, 'nothing of 1 to 5 MB')
    expect(s.noResults).toBe(true)
    await a.browser.$('.search-panel select').selectByAttribute('value', 'all')
    await untilSeen(a, (x) => x.names.length === 5, 'all sizes')

    // Escape in the field hides the panel; the filters stay until cleared.
    await a.browser.$('.search-panel input').addValue('dunes')
    await untilSeen(a, (x) => x.names.length === 1, 'the dunes')
    await press(a, 'Escape')
    await a.browser.$('.search-panel').waitForExist({ reverse: true, timeout: 5000 })
    expect((await seen(a)).names).toEqual(['dunes.JPG'])
  })

  it('a query typed with composed accents finds a name stored decomposed on disk', async () => {
    const a = await start()
    // One name of each Unicode form, and one without accents.
    const dir = makeFolder(join(a.home, 'Pictures', 'accents'), {
      'e\u0301te\u0301 1.jpg': 'small',
      '\u00e9t\u00e9 2.jpg': 'small',
      'ete 3.jpg': 'small',
    })
    expect(readdirSync(dir)).toContain('e\u0301te\u0301 1.jpg')
    await openFolder(a, dir, 3)
    await press(a, 'Control', 'f')
    await a.browser.$('.search-panel input').waitForDisplayed({ timeout: 5000 })
    await press(a, ...'\u00e9t\u00e9'.split(''))
    const s = await untilSeen(a, (x) => x.names.length === 2, 'both spellings of the accented name')
    expect(s.names.map((n) => n.normalize('NFC')).sort()).toEqual(['\u00e9t\u00e9 1.jpg', '\u00e9t\u00e9 2.jpg'])
    expect(await a.browser.$('.search-count').getText()).toBe('2 / 3')
  })
})

describe('ratings and albums', () => {
  it('stars from the toolbar and the D key outlive a restart', async () => {
    let a = await start()
    const dir = makeFolder(join(a.home, 'Pictures', 'rated'), { 'a.jpg': 'small', 'b.jpg': 'small', 'c.jpg': 'small' })
    await openFolder(a, dir, 3)
    const filled = () => onRoot<number>(a, `return document.querySelectorAll('.toolbar-star.filled').length`)

    await click(a, '[data-control=star4]')
    await a.browser.waitUntil(async () => (await filled()) === 4, { timeout: 5000, timeoutMsg: 'four stars on a.jpg' })
    await press(a, 'ArrowRight')
    await untilSeen(a, (x) => x.shown === 'b.jpg', 'b.jpg')
    await press(a, 'd')
    await press(a, 'd')
    await a.browser.waitUntil(async () => (await filled()) === 2, { timeout: 5000, timeoutMsg: 'two stars on b.jpg' })
    await press(a, 'ArrowRight')
    await untilSeen(a, (x) => x.shown === 'c.jpg', 'c.jpg')
    // D gives one star; clicking the filled star equal to the rating takes it away again.
    await press(a, 'd')
    await a.browser.waitUntil(async () => (await filled()) === 1, { timeout: 5000, timeoutMsg: 'one star on c.jpg' })
    await click(a, '[data-control=star1]')
    await a.browser.waitUntil(async () => (await filled()) === 0, { timeout: 5000, timeoutMsg: 'no star on c.jpg' })
    expect(await stored(a, 'yarvo-ratings')).toEqual([[join(dir, 'a.jpg'), 4], [join(dir, 'b.jpg'), 2]])

    a = await restart()
    expect(await stored(a, 'yarvo-ratings')).toEqual([[join(dir, 'a.jpg'), 4], [join(dir, 'b.jpg'), 2]])
    await openFolder(a, dir, 3)
    expect(await filled()).toBe(4)
    // The strip draws its tiles a frame after it appears.
    await a.browser.waitUntil(
      () => onRoot<number>(a, `return document.querySelectorAll('.thumbnails-bar .thumb').length`).then((n) => n === 3),
      { timeout: 5000, timeoutMsg: 'three tiles in the strip' },
    )
    const badges = await onRoot<Record<string, string>>(a, `
      const out = {}
      for (const t of document.querySelectorAll('.thumbnails-bar .thumb')) {
        const badge = t.querySelector('.rating-badge')
        if (badge) out[t.getAttribute('title')] = badge.textContent
      }
      return out`)
    expect(badges).toEqual({ 'a.jpg': '★4', 'b.jpg': '★2' })
  })

  it('an album made from the image menu opens as a view of photos from two folders', async () => {
    const a = await start()
    const summer = makeFolder(join(a.home, 'Pictures', 'summer'), { 's1.jpg': 'small', 's2.jpg': 'small' })
    const winter = makeFolder(join(a.home, 'Pictures', 'winter'), { 'w1.jpg': 'small', 'w2.jpg': 'small' })

    await openFolder(a, summer, 2)
    await rightClick(a, '.main-image')
    await a.browser.$('.image-menu').waitForDisplayed({ timeout: 5000 })
    await click(a, '.image-menu [data-control=newAlbum]')
    const field = a.browser.$('.image-menu input')
    await field.waitForDisplayed({ timeout: 5000 })
    expect(await onRoot<boolean>(a, `return document.activeElement === document.querySelector('.image-menu input')`)).toBe(true)
    await press(a, ...'Best of'.split(''))
    await press(a, 'Enter')
    await a.browser.$('.image-menu').waitForExist({ reverse: true, timeout: 5000 })
    const albums = await stored<{ id: string; name: string; images: string[]; createdAt: number }[]>(a, 'yarvo-albums')
    expect(albums).toHaveLength(1)
    expect(albums![0]).toMatchObject({ name: 'Best of', images: [join(summer, 's1.jpg')] })
    expect(albums![0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/)
    const id = albums![0].id

    // The same menu rates the picture: the third star, then the third star again takes it away,
    // and the fourth gives four.
    for (const star of [3, 3, 4]) {
      await rightClick(a, '.main-image')
      await a.browser.$('.image-menu').waitForDisplayed({ timeout: 5000 })
      await click(a, `.image-menu [data-star="${star}"]`)
      await a.browser.$('.image-menu').waitForExist({ reverse: true, timeout: 5000 })
    }
    expect(await stored(a, 'yarvo-ratings')).toEqual([[join(summer, 's1.jpg'), 4]])

    await openFolder(a, winter, 2)
    await press(a, 'ArrowRight')
    await untilSeen(a, (x) => x.shown === 'w2.jpg', 'w2.jpg')
    await rightClick(a, '.main-image')
    await a.browser.$('.image-menu').waitForDisplayed({ timeout: 5000 })
    await click(a, `.image-menu [data-album="${id}"]`)
    await a.browser.$('.image-menu').waitForExist({ reverse: true, timeout: 5000 })
    expect((await stored<{ images: string[] }[]>(a, 'yarvo-albums'))![0].images).toEqual([join(summer, 's1.jpg'), join(winter, 'w2.jpg')])

    // The favourites sidebar lists the album; its row opens the view.
    await press(a, 'b')
    await a.browser.$(`.favorites-panel [data-album="${id}"]`).waitForDisplayed({ timeout: 5000 })
    // The sidebar opens with a short width animation: the rows take their place at its end.
    await until<number>(a, `return document.querySelector('.favorites-panel').getBoundingClientRect().width`, (w) => w === 260, 'the opened sidebar')
    expect(await a.browser.$(`.favorites-panel [data-album="${id}"] .album-count`).getText()).toBe('2 photo(s)')
    const counts = await onRoot<string[]>(a, `return [...document.querySelectorAll('.favorites-panel .rating-row .count')].map((c) => c.textContent)`)
    expect(counts).toEqual(['(0)', '(1)', '(1)', '(1)', '(1)'])
    await click(a, `.favorites-panel [data-album="${id}"]`)
    const s = await untilSeen(a, (x) => x.names.length === 2 && x.shown === 's1.jpg', 'the album view')
    expect(s.names).toEqual(['s1.jpg', 'w2.jpg'])
    expect(s.counter).toBe('1 / 2')
    const paths = await onRoot<string[]>(a, `return root.list.images.value.map((i) => i.path)`)
    expect(paths).toEqual([join(summer, 's1.jpg'), join(winter, 'w2.jpg')])
    await untilSeen(a, (x) => x.shown === 's1.jpg', 'the first photo of the album shown')
    await until<boolean>(a, `const img = document.querySelector('.main-image'); return !!img && img.complete && img.naturalWidth === 48`, (ok) => ok, 'the picture')
    await screenshot(a, 'organise-favourites')
  })

  it('Copy path in the image menu puts the path on the system clipboard', async () => {
    const a = await start()
    const dir = makeFolder(join(a.home, 'Pictures', 'clip board'), { 'été 1.jpg': 'small' })
    await openFolder(a, dir, 1)
    await rightClick(a, '.main-image')
    await a.browser.$('.image-menu').waitForDisplayed({ timeout: 5000 })
    await click(a, '.image-menu [data-control=copyPath]')
    await a.browser.$('.image-menu').waitForExist({ reverse: true, timeout: 5000 })
    let text = ''
    for (let i = 0; i < 50 && text !== join(dir, 'été 1.jpg'); i++) {
      try {
        text = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 })
      } catch {
        /* nothing owns the clipboard yet */
      }
      if (text !== join(dir, 'été 1.jpg')) await sleep(100)
    }
    expect(text).toBe(join(dir, 'été 1.jpg'))
  })
})

describe('the mosaic', () => {
  it('Ctrl- and Shift-clicks select; a drag onto a tree folder moves the files, and their ratings follow', async () => {
    const a = await start()
    const pictures = join(a.home, 'Pictures')
    const names = ['p1.jpg', 'p2.jpg', 'p3.jpg', 'p4.jpg', 'p5.jpg', 'p6.jpg']
    const inbox = makeFolder(join(pictures, 'inbox'), Object.fromEntries(names.map((n) => [n, 'small' as const])))
    const sorted = join(pictures, 'sorted')
    mkdirSync(sorted)
    await openFolder(a, inbox, 6)
    // Ratings on two of the pictures that will move and on one that stays; an album of one of each.
    await onRoot(a, `localStorage.setItem('yarvo-ratings', JSON.stringify(args))`, [
      [join(inbox, 'p3.jpg'), 5],
      [join(inbox, 'p1.jpg'), 2],
      [join(inbox, 'p6.jpg'), 1],
    ])
    const album = { id: '0b6f3c1e-8d2a-4c55-9e1f-2a7b9c3d4e5f', name: 'Keep', images: [join(inbox, 'p6.jpg'), join(inbox, 'p4.jpg')], createdAt: 1 }
    await onRoot(a, `localStorage.setItem('yarvo-albums', JSON.stringify(args))`, [album])
    const b = await restart()
    await openFolder(b, inbox, 6)

    await press(b, 'g')
    await b.browser.$('.mosaic-tile').waitForDisplayed({ timeout: 5000 })
    await until<number>(b, `return document.querySelectorAll('.mosaic-tile .thumb-img').length`, (n) => n === 6, 'six tiles with pictures')
    expect(await onRoot<string[]>(b, `return [...document.querySelectorAll('.mosaic-tile .tile-rating')].map((r) => r.textContent)`)).toEqual(['★2', '★5', '★1'])
    const tile = (i: number) => `.mosaic-tile[data-index="${i}"]`
    const selected = () =>
      onRoot<number[]>(b, `return [...document.querySelectorAll('.mosaic-tile.selected')].map((t) => Number(t.dataset.index)).sort((x, y) => x - y)`)

    await click(b, tile(1))
    await clickWith(b, 'Control', tile(3))
    await b.browser.waitUntil(async () => (await selected()).join() === '1,3', { timeout: 5000, timeoutMsg: 'p2 and p4 selected' })
    await clickWith(b, 'Shift', tile(5))
    await b.browser.waitUntil(async () => (await selected()).join() === '1,3,4,5', { timeout: 5000, timeoutMsg: 'the range from p4 to p6 added' })
    // Two quick clicks on one tile would make a double-click, which opens the picture.
    await clickWith(b, 'Control', tile(2))
    await clickWith(b, 'Control', tile(5))
    await b.browser.waitUntil(async () => (await selected()).join() === '1,2,3,4', { timeout: 5000, timeoutMsg: 'p3 in, p6 out' })
    expect(await b.browser.$('.selection-bar').getText()).toMatch(/^4 image\(s\) selected/)
    expect(await onRoot<number>(b, `return document.querySelectorAll('.mosaic-tile.selected .tile-check').length`)).toBe(4)
    await screenshot(b, 'organise-mosaic')

    // The folder tree shows the sibling folder; the selection is dragged onto its row.
    await click(b, '[data-control=toggleFileTree]')
    const row = `[data-tree-path="${sorted}"]`
    await b.browser.$(row).waitForDisplayed({ timeout: 10_000 })
    await onRoot(b, `
      window.__toasts = []
      new MutationObserver(() => {
        const toast = document.querySelector('.toast')
        if (toast && window.__toasts[window.__toasts.length - 1] !== toast.textContent) window.__toasts.push(toast.textContent)
      }).observe(document.body, { childList: true, subtree: true, characterData: true })`)
    await dragTo(b, tile(2), row)

    const moved = ['p2.jpg', 'p3.jpg', 'p4.jpg', 'p5.jpg']
    await b.browser.waitUntil(() => moved.every((n) => existsSync(join(sorted, n))), {
      timeout: 10_000,
      timeoutMsg: 'the four files in the folder dropped on',
    })
    expect(readdirSync(inbox).sort()).toEqual(['p1.jpg', 'p6.jpg'])
    expect(readdirSync(sorted).sort()).toEqual(moved)
    const toasts = await until<string[]>(b, 'return window.__toasts', (x) => x.length > 0, 'the toast')
    expect(toasts).toEqual(['4 image(s) moved'])
    // The mosaic keeps the two that stayed, and nothing is selected any more.
    await until<string[]>(b, `return [...document.querySelectorAll('.mosaic-tile')].map((t) => t.title)`, (x) => x.join() === 'p1.jpg,p6.jpg', 'the two left')
    expect(await b.browser.$('.selection-bar').isExisting()).toBe(false)
    expect(await stored(b, 'yarvo-ratings')).toEqual([
      [join(sorted, 'p3.jpg'), 5],
      [join(inbox, 'p1.jpg'), 2],
      [join(inbox, 'p6.jpg'), 1],
    ])
    expect(await stored(b, 'yarvo-albums')).toEqual([{ ...album, images: [join(inbox, 'p6.jpg'), join(sorted, 'p4.jpg')] }])

    // Dropped on the folder that holds it already, a picture is not moved (nor renamed).
    await click(b, tile(0))
    await dragTo(b, tile(0), `[data-tree-path="${inbox}"]`)
    // The core answers in order: once a later request is answered, a move would have been made.
    await b.invoke('get_file_sizes', { paths: [join(inbox, 'p1.jpg')] })
    expect(readdirSync(inbox).sort()).toEqual(['p1.jpg', 'p6.jpg'])
    expect(await b.browser.$('.selection-bar').getText()).toMatch(/^1 image\(s\) selected/)
    expect(await onRoot<string[]>(b, 'return window.__toasts')).toEqual(['4 image(s) moved'])
  })
})

// The page shell through the real program: the empty screen, opening folders and files, the
// folder history, the refresh on focus, the folder tree and the quick-access list.
import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { programPerTest, settledFrames, sleep, type App } from './harness'

const { start, restart } = programPerTest()

// A 1 x 1 PNG: the list is built from names, but the files are real images.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
    '1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e5270ede0000000049454e44ae426082',
  'hex',
)

function makeFolder(base: string, name: string, files: string[]): string {
  const dir = join(base, name)
  mkdirSync(dir, { recursive: true })
  for (const f of files) {
    if (f.endsWith('/')) mkdirSync(join(dir, f), { recursive: true })
    else writeFileSync(join(dir, f), f.endsWith('.txt') ? 'text' : PNG)
  }
  return dir
}

interface Shown {
  folder: string | null
  names: string[]
  index: number
  history: string[]
  selected: string | null
  quick: string[]
}

/** What the page holds, read from the features that App exposes. */
function shown(a: App): Promise<Shown> {
  return a.run<Shown>(`
    return {
      folder: root.browser.currentFolder.value,
      names: root.list.images.value.map((i) => i.name),
      index: root.list.currentIndex.value,
      history: root.browser.folderHistory.value,
      selected: root.tree.selectedPath.value,
      quick: root.quickAccess.quickAccessFolders.value.map((e) => e.path),
    }`)
}

/** Waits until the page's start-up has run every step. */
async function startedUp(a: App): Promise<void> {
  await a.browser.waitUntil(() => a.run<boolean>('return root.startup.started.value === true'), {
    timeout: 15_000,
    timeoutMsg: 'waiting for the start-up to finish',
  })
}

/** The id of a visible window named exactly `title`, or '' while there is none. */
function windowNamed(title: string): string {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).split('\n')[0].trim()
  } catch {
    return ''
  }
}

async function waitFor(test: () => boolean, what: string, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(100)
  }
}

async function until(a: App, test: (s: Shown) => boolean, what: string): Promise<Shown> {
  let last: Shown | undefined
  await a.browser.waitUntil(
    async () => {
      last = await shown(a)
      return test(last)
    },
    { timeout: 15_000, timeoutMsg: `waiting for ${what}` },
  )
  return last!
}

/** Waits for the GTK file chooser to take the keyboard focus, types a path into it and accepts it. */
async function chooseInDialog(path: string) {
  let dialog = ''
  await waitFor(() => (dialog = windowNamed('Open Folder')) !== '', 'the folder chooser')
  execFileSync('xdotool', ['windowactivate', '--sync', dialog])
  // The chooser may start in its "Recent" view, where a typed path is not taken: go home first.
  // It changes folder, opens its path entry and completes a typed path inside itself: nothing
  // outside it tells when each is done, so these pauses stay.
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+Home'])
  await sleep(800)
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l'])
  await sleep(300)
  execFileSync('xdotool', ['type', '--delay', '15', path])
  await sleep(800)
  execFileSync('xdotool', ['key', 'Return'])
}

async function click(a: App, selector: string) {
  const el = await a.browser.$(selector)
  await el.waitForDisplayed({ timeout: 10_000 })
  await el.click()
}

describe('the empty screen', () => {
  it('shows the logo, the version, the buttons, the key hints and the links on a first start', async () => {
    const a = await start()
    const version = await a.service<string>('app:version')
    await a.browser.waitUntil(async () => (await a.browser.$('.empty-version').getText()) === `v${version}`, {
      timeout: 10_000,
    })
    const page = await a.run<{ logo: number; buttons: string[]; hints: number; links: number; sidebar: number }>(`
      const logo = document.querySelector('img.empty-logo')
      return {
        logo: logo.complete ? logo.naturalWidth : -1,
        buttons: [...document.querySelectorAll('.empty-buttons button')].map((b) => b.textContent.trim()),
        hints: document.querySelectorAll('.empty-hints .hint').length,
        links: document.querySelectorAll('.empty-links .btn-link').length,
        sidebar: document.querySelector('.file-tree-sidebar').getBoundingClientRect().width,
      }`)
    expect(page).toEqual({ logo: 240, buttons: ['Open an image', 'Open a folder'], hints: 4, links: 2, sidebar: 0 })
    // Pictures are decoded and painted a moment after they load.
    await a.run(`await document.querySelector('img.empty-logo').decode()`)
    await settledFrames(a)
    await a.browser.saveScreenshot(join(a.home, '..', 'pageshell-empty-screen.png'))
  })

  it("draws its text in the desktop's font, named by its installed family", async () => {
    const a = await start()
    // Without a desktop's settings GTK's font is "Sans": the family fontconfig picks for it.
    const installed = execFileSync('fc-match', ['-f', '%{family[0]}', 'Sans'], { encoding: 'utf8' })
    const fonts = await a.run<{ desktop: string; body: string }>(`
      return {
        desktop: getComputedStyle(document.documentElement).getPropertyValue('--desktop-font').trim(),
        body: getComputedStyle(document.body).fontFamily,
      }`)
    expect(fonts.desktop).toBe(`"${installed}"`)
    expect(fonts.body.startsWith(`"${installed}"`)).toBe(true)
  })
})

describe('opening', () => {
  it('a file given on the command line opens its folder with that file shown', async () => {
    const a0 = await start()
    const dir = makeFolder(a0.home, 'Trip', ['img2.jpg', 'img10.jpg', 'b.png', 'notes.txt', 'sub/'])
    const a = await restart({ args: [join(dir, 'img2.jpg')] })
    const s = await until(a, (s) => s.folder === dir && s.index === 2, 'the folder of the file')
    expect(s.names).toEqual(['b.png', 'img10.jpg', 'img2.jpg'])
    expect(await a.run('return localStorage.getItem("yarvo-lastFolder")')).toBe(dir)
  })

  it('goes back and forward through folders opened from the tree', async () => {
    const a0 = await start()
    const one = makeFolder(a0.home, 'one', ['a.jpg'])
    const two = makeFolder(a0.home, 'two', ['b.jpg', 'c.jpg'])
    const a = await restart({ args: [join(one, 'a.jpg')] })
    await until(a, (s) => s.folder === one, 'the first folder')
    await click(a, '[data-control=toggleFileTree]')
    await click(a, `[data-tree-path="${two}"]`)
    await until(a, (s) => s.folder === two && s.names.length === 2, 'the second folder')
    await click(a, '[data-control=goBack]')
    let s = await until(a, (s) => s.folder === one && s.names.length === 1, 'going back')
    expect(s.history).toEqual([one, two])
    expect(await a.browser.$('[data-control=goBack]').isEnabled()).toBe(false)
    await click(a, '[data-control=goForward]')
    s = await until(a, (s) => s.folder === two && s.names.length === 2, 'going forward')
    expect(s.names).toEqual(['b.jpg', 'c.jpg'])
  })

  it('the closed tree makes no rows; opened, it shows the open folder; closed with focus in it, the arrows step photos again', async () => {
    const a0 = await start()
    const base = makeFolder(a0.home, 'deep', ['x.png', 'y.png', 'sub/'])
    const a = await restart({ args: [join(base, 'x.png')] })
    await until(a, (s) => s.folder === base && s.names.length === 2, 'the folder')
    await startedUp(a)
    expect(await a.run<number>(`return document.querySelectorAll('.file-tree-sidebar .tree-row').length`)).toBe(0)
    await a.browser.keys(['t'])
    const row = await a.browser.$(`[data-tree-path="${base}"]`)
    await row.waitForDisplayed({ timeout: 10_000 })
    const inView = () =>
      a.run<boolean>(`
        const area = document.querySelector('.tree-area').getBoundingClientRect()
        const row = document.querySelector('[data-tree-path="' + CSS.escape(args) + '"]').getBoundingClientRect()
        return row.height > 0 && row.top >= area.top && row.bottom <= area.bottom`, base)
    await a.browser.waitUntil(inView, { timeout: 5000, timeoutMsg: 'the open folder in view' })
    await a.run(`document.querySelector('.tree-area').focus()`)
    await a.browser.keys(['t'])
    await a.browser.waitUntil(async () => !(await row.isExisting()), { timeout: 5000, timeoutMsg: 'the rows gone' })
    await a.browser.keys(['ArrowRight'])
    await until(a, (s) => s.index === 1, 'the next photo')
  })

  it('the tree takes the keyboard: arrows move the selection, Enter opens, ArrowLeft collapses', async () => {
    const a0 = await start()
    const base = makeFolder(a0.home, 'base', ['x.jpg', 'alpha/', 'beta/'])
    makeFolder(base, 'beta', ['y.jpg', 'inner/'])
    const a = await restart({ args: [join(base, 'x.jpg')] })
    await until(a, (s) => s.folder === base, 'the base folder')
    await click(a, '[data-control=toggleFileTree]')
    await click(a, `[data-tree-path="${join(base, 'alpha')}"]`)
    await until(a, (s) => s.folder === join(base, 'alpha'), 'alpha')
    await a.browser.keys(['ArrowDown'])
    let s = await until(a, (s) => s.selected === join(base, 'beta'), 'beta selected')
    await a.browser.keys(['Enter'])
    s = await until(a, (s) => s.folder === join(base, 'beta') && s.names[0] === 'y.jpg', 'beta opened')
    await a.browser.keys(['ArrowDown'])
    s = await until(a, (s) => s.selected === join(base, 'beta', 'inner'), 'inner selected')
    await a.browser.keys(['ArrowLeft'])
    s = await until(a, (s) => s.selected === join(base, 'beta'), 'back to the parent')
    await a.browser.keys(['ArrowLeft'])
    await a.browser.waitUntil(
      async () => !(await a.browser.$(`[data-tree-path="${join(base, 'beta', 'inner')}"]`).isExisting()),
      { timeout: 5000 },
    )
    expect(s.folder).toBe(join(base, 'beta'))
  })
})

describe('with the host services', () => {
  it('opens a folder from the dialog, remembers it, and reopens it only when asked to', async () => {
    const a0 = await start()
    const dir = makeFolder(a0.home, 'Holiday', ['c.jpg', 'a.jpg', 'B.jpg', 'skip.txt'])
    await click(a0, '[data-action=openFolder]')
    await chooseInDialog(dir)
    let s = await until(a0, (s) => s.folder === dir && s.names.length === 3, 'the chosen folder')
    expect(s.names).toEqual(['a.jpg', 'B.jpg', 'c.jpg'])
    expect(await a0.run('return localStorage.getItem("yarvo-lastFolder")')).toBe(dir)

    let a = await restart()
    s = await until(a, (s) => s.folder === dir && s.names.length === 3, 'the folder reopened')
    expect(s.names).toEqual(['a.jpg', 'B.jpg', 'c.jpg'])

    await a.run('localStorage.setItem("yarvo-openLastFolder", "false")')
    a = await restart()
    await startedUp(a)
    expect((await shown(a)).folder).toBeNull()
    expect(await a.browser.$('.empty-screen').isDisplayed()).toBe(true)
  })

  it('lists a file added while another window had the focus once the viewer regains it', async () => {
    const a0 = await start()
    const dir = makeFolder(a0.home, 'Live', ['a.jpg', 'c.jpg'])
    const a = await restart({ args: [join(dir, 'c.jpg')] })
    await until(a, (s) => s.folder === dir && s.index === 1, 'the folder')
    await startedUp(a)
    const other = spawn('xmessage', ['-center', 'other window'], { stdio: 'ignore' })
    try {
      execFileSync('xdotool', ['search', '--sync', '--name', 'xmessage', 'windowactivate', '--sync'])
      // The page has seen the focus go before the file appears: nothing may list it until it returns.
      await a.browser.waitUntil(() => a.run<boolean>('return !document.hasFocus()'), {
        timeout: 10_000,
        timeoutMsg: 'waiting for the page to lose the focus',
      })
      writeFileSync(join(dir, 'b.jpg'), PNG)
      expect((await shown(a)).names).toEqual(['a.jpg', 'c.jpg'])
      execFileSync('xdotool', ['search', '--sync', '--name', '^Yarvo Viewer$', 'windowactivate', '--sync'])
      const s = await until(a, (s) => s.names.length === 3, 'the refreshed list')
      expect(s.names).toEqual(['a.jpg', 'b.jpg', 'c.jpg'])
      expect(s.index).toBe(2) // c.jpg stays shown
    } finally {
      other.kill()
    }
  })

  it.each([
    ['between the third and fourth middles', (third: number, fourth: number) => Math.round((third + fourth) / 2)],
    ['exactly on the third middle', (third: number) => third],
  ])('a quick-access row released %s lands after the third row and stays there after a restart', async (_, dropAt) => {
    // The empty screen has no toolbar: the tree is shown from the stored preference.
    let a = await start()
    await a.run('localStorage.setItem("yarvo-showFileTree", "true")')
    a = await restart()
    await startedUp(a)
    await a.browser.$('.quick-access-item').waitForDisplayed({ timeout: 10_000 })
    const before = (await shown(a)).quick
    expect(before).toHaveLength(7)
    const first = await (await a.browser.$$('.quick-access-item'))[0].getLocation()
    const middles = await a.run<number[]>(`
      return [...document.querySelectorAll('.quick-access-item')].map((row) => {
        const box = row.getBoundingClientRect()
        return box.top + box.height / 2
      })`)
    // The pointer moves in whole pixels: the rows' middles must lie on them for an exact drop.
    expect(middles.every(Number.isInteger)).toBe(true)
    const firstMiddle = middles[0]
    const targetY = dropAt(middles[2], middles[3])
    // Press the first row, move in small steps, and release at the target.
    await a.browser.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: Math.round(first.x + 20), y: Math.round(firstMiddle), duration: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', x: Math.round(first.x + 20), y: Math.round(firstMiddle + 10), duration: 100 },
          { type: 'pointerMove', x: Math.round(first.x + 20), y: targetY, duration: 200 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ])
    await a.browser.releaseActions()
    const moved = [before[1], before[2], before[0], ...before.slice(3)]
    await until(a, (s) => s.quick.join() === moved.join(), 'the reordered list')
    expect((await shown(a)).folder).toBeNull() // the press that dragged opened nothing
    a = await restart()
    await until(a, (s) => s.quick.join() === moved.join(), 'the stored order after a restart')
  })
})

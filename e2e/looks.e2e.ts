// How the program looks and speaks through the real window: the form controls in both themes
// (the size preset list's options and its list opened, taken from the screen), the page's alerts
// and confirmations as the program's own GTK dialogs in the interface language (found on the
// virtual screen with xdotool and xprop), the information panel of an unreadable picture and of
// a photo with a position, and the updates group's texts after a language switch. Screenshots go
// to build/screens.
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { onRoot, poll, programPerTest, sleep, type App } from './harness'
import { makePhotos } from './photos'
import { saveElementScreenshot } from './screens'

const SCREENS = join(__dirname, '..', 'build', 'screens')

const programs = programPerTest((a) =>
  a.browser.waitUntil(() => a.run<boolean>('return root.startup.started.value === true'), {
    timeout: 15_000,
    timeoutMsg: 'waiting for the start-up to finish',
  }),
)

const click = (a: App, selector: string) => onRoot(a, `document.querySelector(args).click()`, selector)

/** Chooses a language and a theme in the settings dialog, then closes it. */
async function choose(a: App, locale: string, theme: string) {
  await click(a, '[data-action=settings]')
  await poll(() => onRoot<boolean>(a, `return !!document.querySelector('[data-locale]')`), (v) => v, 'the settings dialog')
  await click(a, `[data-locale=${locale}]`)
  await click(a, `[data-theme-choice=${theme}]`)
  await click(a, '[data-action=closeCross]')
}

async function openFolder(a: App, dir: string, first: string) {
  await onRoot(a, `await root.browser.loadFolder(args)`, dir)
  await poll(() => onRoot<string>(a, `return root.list.currentImage.value?.name ?? ''`), (n) => n === first, 'the first picture')
}

// ---- the virtual screen

const x = (tool: string, ...args: string[]) => execFileSync(tool, args, { encoding: 'utf8' }).trim()

/** The visible top-level windows whose title is exactly `title`. */
function windowsTitled(title: string): string[] {
  try {
    return x('xdotool', 'search', '--onlyvisible', '--name', `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`)
      .split('\n')
      .filter(Boolean)
  } catch {
    return [] // xdotool fails when nothing matches
  }
}

/** The window a window is a dialog of (its WM_TRANSIENT_FOR), or ''. */
function transientFor(id: string): string {
  const m = /window id # (0x[0-9a-f]+)/.exec(x('xprop', '-id', id, 'WM_TRANSIENT_FOR'))
  return m ? String(parseInt(m[1], 16)) : ''
}

function screenShot(name: string): string {
  mkdirSync(SCREENS, { recursive: true })
  const path = join(SCREENS, `${name}.png`)
  x('import', '-window', 'root', path)
  return path
}

/** The program's dialog over its main window: its window id, and the main window's. */
async function dialogOver(title: string): Promise<{ dialog: string; main: string }> {
  return poll(
    async () => {
      const ids = windowsTitled(title)
      const dialog = ids.find((id) => transientFor(id) !== '') ?? ''
      return { dialog, main: dialog ? transientFor(dialog) : '' }
    },
    (w) => w.dialog !== '',
    `a dialog titled "${title}"`,
  )
}

/** A key pressed in a window, as the keyboard would (GTK ignores keys sent to a window). */
function press(id: string, key: string) {
  x('xdotool', 'windowactivate', '--sync', id)
  x('xdotool', 'key', '--clearmodifiers', key)
}

async function noDialogTitled(title: string) {
  await poll(async () => windowsTitled(title).filter((id) => transientFor(id) !== '').length, (n) => n === 0, 'the dialog to close')
}

// ---- the tests

describe('both themes', () => {
  it.each(['dark', 'light'])('%s: the size preset list and its options are legible, the other controls follow the theme', async (theme) => {
    const a = await programs.start()
    const dir = join(a.home, 'Pictures', 'looks')
    makePhotos(dir, [{ name: 'a.jpg', width: 320, height: 240 }])
    await choose(a, 'en', theme)
    await openFolder(a, dir, 'a.jpg')
    await onRoot(a, `root.search.toggleSearchPanel()`)
    await poll(() => onRoot<boolean>(a, `return !!document.querySelector('.search-panel select')`), (v) => v, 'the search panel')
    const look = await onRoot<{ scheme: string; select: string[]; options: string[][] }>(a, `
      const colours = (el) => { const s = getComputedStyle(el); return [s.color, s.backgroundColor] }
      const select = document.querySelector('.search-panel select')
      return {
        scheme: getComputedStyle(document.documentElement).colorScheme,
        select: colours(select),
        options: [...select.options].map(colours),
      }`)
    expect(look.scheme).toBe(theme)
    // The options are drawn with the theme's own text on the theme's own panel colour.
    const [text, panel] = theme === 'dark' ? ['rgb(255, 255, 255)', 'rgb(42, 42, 42)'] : ['rgb(26, 26, 26)', 'rgb(255, 255, 255)']
    for (const [colour, background] of look.options) expect([colour, background]).toEqual([text, panel])
    await saveElementScreenshot(a, '.search-panel', join(SCREENS, `looks-search-${theme}.png`))
    // The closed list as drawn: the engine paints its box for the scheme it is told, so the dark
    // theme's light text needs a dark box (it was drawn light, the text unreadable).
    const closed = join(SCREENS, `looks-select-${theme}.png`)
    await saveElementScreenshot(a, '.search-panel select', closed)
    const brightness = Number(x('vips', 'avg', closed))
    if (theme === 'dark') expect(brightness).toBeLessThan(100)
    else expect(brightness).toBeGreaterThan(150)

    // The list opened by a click, as the screen shows it (the list is a window of its own).
    const [main] = windowsTitled('Yarvo Viewer')
    const info = x('xwininfo', '-id', main)
    const corner = ['X', 'Y'].map((c) => Number(new RegExp(`Absolute upper-left ${c}:\\s+(-?\\d+)`).exec(info)![1]))
    const box = await onRoot<number[]>(a, `const r = document.querySelector('.search-panel select').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].map(Math.round)`)
    x('xdotool', 'mousemove', String(corner[0] + box[0]), String(corner[1] + box[1]), 'click', '1')
    await sleep(800) // the list opens as a window of its own: nothing in the page says when it is drawn
    screenShot(`looks-size-list-${theme}`)
    x('xdotool', 'key', 'Escape')

    // Check boxes and the rest of the settings dialog's controls.
    await click(a, '[data-control=toggleSettings]')
    await poll(() => onRoot<boolean>(a, `return !!document.querySelector('.settings-modal')`), (v) => v, 'the settings dialog')
    await saveElementScreenshot(a, '.settings-modal', join(SCREENS, `looks-settings-${theme}.png`))
  })
})

describe("the program's own dialogs", () => {
  it('an alert and a confirmation in French: GTK dialogs over the window, with its title and French buttons', async () => {
    const a = await programs.start({ env: { YARVO_OWN_SCRIPT_DIALOGS: '1' } })
    await choose(a, 'fr', 'dark')
    const title = x('xdotool', 'getactivewindow', 'getwindowname')
    expect(title).toBe('Yarvo Viewer')

    // Restoring a complete quick access says so in an alert.
    await click(a, '[data-action=settings]')
    await a.run(`setTimeout(() => document.querySelector('[data-action=restoreDefaultQuickAccess]').click(), 50)`)
    const alert = await dialogOver(title)
    // WebKit still knows the page waits on a dialog and what it says.
    expect(await a.browser.getAlertText()).toBe('Tous les accès rapides par défaut sont déjà présents')
    expect(x('xprop', '-id', alert.dialog, '_NET_WM_WINDOW_TYPE')).toContain('_NET_WM_WINDOW_TYPE_DIALOG')
    expect(windowsTitled(title)).toContain(alert.main)
    await sleep(300) // drawn once mapped; nothing tells when its first frame is on screen
    screenShot('looks-alert-fr')
    press(alert.dialog, 'Return')
    await noDialogTitled(title)
    await click(a, '[data-action=closeCross]')

    // Deleting an album asks first: Cancel (Escape) keeps it, OK (Return) deletes it.
    await onRoot(a, `root.albums.createAlbum('Vacances'); root.layout.showFavoritesPanel.value = true`)
    const ask = async (key: string) => {
      await a.run(`setTimeout(() => document.querySelector('.album-row [data-control=delete]').click(), 50)`)
      const confirm = await dialogOver(title)
      expect(await a.browser.getAlertText()).toContain('Vacances')
      await sleep(300) // drawn once mapped; nothing tells when its first frame is on screen
      screenShot(`looks-confirm-fr-${key.toLowerCase()}`)
      press(confirm.dialog, key)
      await noDialogTitled(title)
      return onRoot<number>(a, `return root.albums.albums.value.length`)
    }
    await poll(() => onRoot<boolean>(a, `return !!document.querySelector('.album-row [data-control=delete]')`), (v) => v, 'the album row')
    expect(await ask('Escape')).toBe(1)
    expect(await ask('Return')).toBe(0)
  })
})

describe('the information panel', () => {
  it('shows no dimensions for an unreadable picture after a good one, and coordinates rounded', async () => {
    const a = await programs.start()
    const dir = join(a.home, 'Pictures', 'info')
    makePhotos(dir, [
      { name: 'a.jpg', width: 320, height: 240, tags: ['-GPSLatitude=48.858200000000004', '-GPSLatitudeRef=N', '-GPSLongitude=2.2944999999999998', '-GPSLongitudeRef=E'] },
    ])
    writeFileSync(join(dir, 'b.jpg'), 'not a picture')
    await choose(a, 'en', 'dark')
    await openFolder(a, dir, 'a.jpg')
    await click(a, '[data-control=toggleInfo]')
    const rows = () => onRoot<Record<string, string>>(a, `
      return Object.fromEntries([...document.querySelectorAll('.info-panel .info-row')].map((r) => [r.dataset.row, r.querySelector('.info-value').textContent]))`)
    const good = await poll(rows, (r) => r.location !== undefined && r.dimensions !== undefined, 'the good picture’s rows')
    expect(good.dimensions).toBe('320 × 240 px')
    expect(good.location).toMatch(/^48\.8582\d{0,2}N, 2\.2945\d{0,2}E$/)
    expect(good.location.length).toBeLessThanOrEqual('48.858200N, 2.294500E'.length)
    // The whole value is shown: nothing of it is cut off.
    expect(await onRoot<boolean>(a, `const v = document.querySelector('[data-row=location] .info-value'); return v.scrollWidth <= v.clientWidth`)).toBe(true)
    await saveElementScreenshot(a, '.info-panel', join(SCREENS, 'looks-info-coordinates.png'))

    await onRoot(a, `root.viewer.stage.goToNext()`)
    const bad = await poll(rows, (r) => r.file === 'b.jpg' && r.location === undefined, 'the unreadable picture’s rows')
    await poll(() => onRoot<string | null>(a, `return root.viewer.loader.imageLoadError.value`), (e) => e !== null, 'the load error')
    expect(Object.keys(await rows())).toEqual(['file', 'size'])
    expect(bad.dimensions).toBeUndefined()
    await saveElementScreenshot(a, '.info-panel', join(SCREENS, 'looks-info-unreadable.png'))
  })
})

describe('the updates group', () => {
  it('shows its texts in the language chosen after they were set', async () => {
    const a = await programs.start()
    const dir = join(a.home, 'Pictures', 'updates')
    makePhotos(dir, [{ name: 'a.jpg', width: 320, height: 240 }])
    await choose(a, 'en', 'dark')
    await openFolder(a, dir, 'a.jpg')
    await click(a, '[data-control=toggleSettings]')
    const texts = () => onRoot<string[]>(a, `return [...document.querySelectorAll('[data-group=updates] .update-error, [data-group=updates] .update-success')].map((p) => p.textContent)`)
    await onRoot(a, `await root.updater.checkForUpdates()`)
    expect(await texts()).toEqual(['Updates not configured'])
    await click(a, '[data-locale=fr]')
    await poll(texts, (t) => t[0] === 'Mises à jour non configurées', 'the French text')
    await saveElementScreenshot(a, '.settings-modal', join(SCREENS, 'looks-updates-fr.png'))
    await click(a, '[data-locale=de]')
    await poll(texts, (t) => t[0] === 'Aktualisierungen nicht eingerichtet', 'the German text')
  })
})

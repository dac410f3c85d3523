// The settings dialog through the real program: the version, language and theme switched at
// once, the options kept across a restart, and the updates group against no feed and against a
// local HTTPS feed (e2e/update-server.ts): the settings button's mark, the offered version, an
// installation with rising progress that relaunches into the signed stand-in, and a refused
// release that leaves the program as it was. Screenshots of the update states go to
// build/screens.
import type { ServerResponse } from 'node:http'
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { makeHome, programPerTest, settledFrames, sleep, type App } from './harness'
import { signature, startUpdateServer, type UpdateServer } from './update-server'

const SCREENS = join(__dirname, '..', 'build', 'screens')

// A 1 x 1 PNG, so that a folder with an image opens and the toolbar is shown.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
    '1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e5270ede0000000049454e44ae426082',
  'hex',
)

// Each test's program is used once its start-up has finished.
const programs = programPerTest((a) =>
  a.browser.waitUntil(() => a.run<boolean>('return root.startup.started.value === true'), {
    timeout: 15_000,
    timeoutMsg: 'waiting for the start-up to finish',
  }),
)
const { start, restart } = programs

async function click(a: App, selector: string) {
  const el = await a.browser.$(selector)
  await el.waitForDisplayed({ timeout: 10_000 })
  // The dialog's body scrolls: a button at its lower edge is partly hidden until scrolled to.
  await el.scrollIntoView({ block: 'center' })
  await el.click()
}

const text = async (a: App, selector: string) => (await a.browser.$(selector)).getText()

async function waitForText(a: App, selector: string, test: (t: string) => boolean, what: string) {
  let last = ''
  await a.browser.waitUntil(
    async () => {
      const el = await a.browser.$(selector)
      last = (await el.isExisting()) ? await el.getText() : ''
      return test(last)
    },
    { timeout: 20_000, timeoutMsg: `waiting for ${what} (last seen: "${last}")` },
  )
  return last
}

/** Opens the dialog from the empty screen's link, in English. */
async function openSettings(a: App) {
  await click(a, '[data-action=settings]')
  await click(a, '[data-locale=en]')
}

/** Saves the window with the dialog's updates group scrolled into view. */
async function screenshot(a: App, name: string) {
  mkdirSync(SCREENS, { recursive: true })
  await a.run(`document.querySelector('[data-group=updates]')?.scrollIntoView({ block: 'end' })`)
  await settledFrames(a) // the bar's width is animated
  await a.browser.saveScreenshot(join(SCREENS, `${name}.png`))
}

const checked = (a: App, option: string) => a.run<boolean>(`return document.querySelector('[data-option=${option}]').checked`)

describe('the settings dialog', () => {
  it('shows the version, and says "Updates not configured" in a build without a feed', async () => {
    const a = await start()
    const version = await a.service<string>('app:version')
    expect(version).toMatch(/^\d+\.\d+\.\d+/)
    await openSettings(a)
    expect(await text(a, '[data-hint=currentVersion]')).toBe(`Current version: ${version}`)
    // The start-up check has already left its text; a check from the button says the same.
    expect(await text(a, '[data-update-state=check] .update-error')).toBe('Updates not configured')
    await a.run(`root.updater.updateError.value = null`)
    await click(a, '[data-action=checkUpdates]')
    await waitForText(a, '[data-update-state=check] .update-error', (t) => t === 'Updates not configured', 'the check')
    await screenshot(a, 'settings-updates-not-configured')
    await click(a, '[data-action=close]')
    expect(await a.browser.$('[data-dialog=settings]').isExisting()).toBe(false)
  })

  it('switches the language and the theme at once', async () => {
    const a = await start()
    await openSettings(a)
    expect(await text(a, '.settings-header h2')).toBe('Settings')
    await click(a, '[data-locale=fr]')
    expect(await text(a, '.settings-header h2')).toBe('Paramètres')
    expect(await text(a, '[data-action=openFile]')).not.toBe('Open an image')
    expect(await text(a, '[data-group=language] .active')).toBe('Français')

    const look = () => a.run<{ theme: string; background: string }>(`return {
      theme: document.documentElement.getAttribute('data-theme'),
      background: getComputedStyle(document.querySelector('.settings-modal')).backgroundColor,
    }`)
    await click(a, '[data-theme-choice=light]')
    const light = await look()
    await click(a, '[data-theme-choice=dark]')
    const dark = await look()
    expect([light.theme, dark.theme]).toEqual(['light', 'dark'])
    expect(light.background).not.toBe(dark.background)
    expect(await a.browser.$('[data-theme-choice=dark]').getAttribute('class')).toContain('active')
  })

  it('keeps its options, the language and the theme across a restart', async () => {
    let a = await start()
    await openSettings(a)
    const options = ['openLastFolderOnStartup', 'enableReverseGeocoding', 'skipDeleteConfirmation', 'alwaysUseMacintoshHDAsRoot']
    const before = await Promise.all(options.map((o) => checked(a, o)))
    expect(before).toEqual([true, true, false, false])
    for (const o of options) await click(a, `[data-option=${o}]`)
    expect(await Promise.all(options.map((o) => checked(a, o)))).toEqual([false, false, true, true])
    await click(a, '[data-locale=de]')
    await click(a, '[data-theme-choice=light]')

    a = await restart()
    expect(await a.run('return document.documentElement.getAttribute("data-theme")')).toBe('light')
    await click(a, '[data-action=settings]')
    expect(await text(a, '[data-group=language] .active')).toBe('Deutsch')
    expect(await a.browser.$('[data-theme-choice=light]').getAttribute('class')).toContain('active')
    expect(await Promise.all(options.map((o) => checked(a, o)))).toEqual([false, false, true, true])
    // The tree starts at the root now.
    expect(await a.run('return root.tree.fileTreeRoot.value')).toBe('/')
  })
})

describe('updates from the dialog', () => {
  let server: UpdateServer
  beforeAll(async () => {
    server = await startUpdateServer()
  })
  afterAll(async () => {
    await server?.close()
  })
  afterEach(() => server.routes.clear())

  /** The installed copy of the test build, started on a folder with one image. */
  async function startCopy(program: string) {
    const home = makeHome()
    programs.keepHome(home)
    const image = join(home, 'Pictures', 'one.png')
    writeFileSync(image, PNG)
    return { app: await start({ home, binary: program, args: [image], env: server.env() }), image }
  }

  it('marks the settings button and offers the newer version; the install shows rising progress and relaunches into the release', async () => {
    const { release, key, origin, marker } = server
    const installed = server.installedCopy()
    server.serveFeed('1.25.0', `${origin}/paced`, signature(key, release, true))
    // The release is sent when the test says so, so that the dialog can be seen between pieces.
    let response: ServerResponse | undefined
    server.routes.set('/paced', (res) => {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': release.length })
      response = res
    })

    const { app: a, image } = await startCopy(installed.program)
    await a.browser.$('[data-indicator=updateAvailable]').waitForExist({ timeout: 15_000 })
    await click(a, '[data-control=toggleSettings]')
    await click(a, '[data-locale=en]')
    expect(await text(a, '[data-update-state=available] .new-version')).toBe('New version available: 1.25.0')
    await screenshot(a, 'settings-update-available')

    await click(a, '[data-action=installUpdate]')
    await a.browser.waitUntil(async () => response !== undefined, { timeout: 15_000, timeoutMsg: 'the download request' })
    const percent = (t: string) => Number(/(\d+)%$/.exec(t)?.[1] ?? -1)
    const line = '[data-update-state=downloading] .update-line'
    expect(percent(await waitForText(a, line, (t) => percent(t) === 0, '0 %'))).toBe(0)
    const third = Math.floor(release.length / 3)
    response!.write(release.subarray(0, third))
    const first = percent(await waitForText(a, line, (t) => percent(t) > 0, 'a first share'))
    response!.write(release.subarray(third, 2 * third))
    const second = percent(await waitForText(a, line, (t) => percent(t) > first, 'a larger share'))
    expect(first).toBeGreaterThan(0)
    expect(second).toBeLessThan(100)
    expect(await a.browser.$('[data-progress]').getAttribute('style')).toContain(`width: ${second}%`)
    await screenshot(a, 'settings-update-downloading')
    response!.end(release.subarray(2 * third))

    // Installed over the copy, then relaunched with the same arguments: the stand-in records its start.
    const end = Date.now() + 30_000
    while (!existsSync(marker) && Date.now() < end) await sleep(100)
    const started = readFileSync(marker, 'utf8')
    rmSync(marker)
    expect(started).toBe(`started ${installed.program} ${image}\n`)
    expect(readFileSync(installed.program).equals(release)).toBe(true)
    expect(readdirSync(installed.folder)).toEqual(['yarvo-viewer'])
    // The old program has ended with the relaunch; its session is gone with it.
    await programs.stop()
  })

  it('a release with a bad signature shows the French-prefixed failure in the dialog and leaves the program untouched', async () => {
    const { release, key, origin } = server
    const installed = server.installedCopy()
    const tampered = Buffer.from(release)
    tampered[tampered.length - 1] ^= 0xff
    server.serveFeed('1.25.0', `${origin}/tampered`, signature(key, release, true))
    server.serveRelease('/tampered', tampered, true)

    const { app: a } = await startCopy(installed.program)
    await a.browser.$('[data-indicator=updateAvailable]').waitForExist({ timeout: 15_000 })
    await click(a, '[data-control=toggleSettings]')
    await click(a, '[data-locale=de]')
    await click(a, '[data-action=installUpdate]')
    const failure = await waitForText(a, '[data-update-state=available] .update-error', (t) => t !== '', 'the failure')
    expect(failure).toMatch(/^Erreur téléchargement: .*does not match the downloaded file/)
    expect(await a.browser.$('[data-action=installUpdate]').isDisplayed()).toBe(true)
    await click(a, '[data-locale=en]')
    await screenshot(a, 'settings-update-failed')
    expect(readFileSync(installed.program).equals(installed.original)).toBe(true)
    expect(readdirSync(installed.folder)).toEqual(['yarvo-viewer'])
    expect(existsSync(server.marker)).toBe(false)
  })
})

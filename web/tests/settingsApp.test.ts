// The settings dialog inside App: opened from the empty screen and the toolbar, its options
// routed to the features that own them and stored, and the update flow through the host.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { FakeHost, frames, resetHost } from './fakeHost'
import App from '../src/App.vue'
import { preloadLateComponents } from '../src/components/lateComponents'
import { useLocale } from '../src/composables/useLocale'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

const offered = { version: '1.25.0', currentVersion: '1.24.6', date: '', body: '' }

let host: FakeHost
let alerts: string[]
// The page loads the main screen's components right after its first frame.
beforeAll(() => preloadLateComponents())
beforeEach(() => {
  localStorage.clear()
  useLocale().setLocale('en')
  host = resetHost()
  host.folder('/home/me', ['Pictures/'])
  host.folder('/home/me/Pictures', ['a.jpg'])
  host.folder('/', ['home/']).folder('/home', ['me/'])
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function app() {
  const wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  return wrapper
}
type Wrapper = Awaited<ReturnType<typeof app>>

async function openSettings(w: Wrapper) {
  await w.get('[data-action=settings]').trigger('click')
  return w.get('[data-dialog=settings]')
}

const box = (w: Wrapper, option: string) => w.get<HTMLInputElement>(`[data-option=${option}]`)

describe('the settings dialog in App', () => {
  it('opens from the empty screen with the version and the start-up check\'s text, and closes', async () => {
    const w = await app()
    expect(w.find('[data-dialog=settings]').exists()).toBe(false)
    const dialog = await openSettings(w)
    expect(dialog.get('[data-hint=currentVersion]').text()).toBe('Current version: 1.24.6')
    expect(dialog.get('.update-success').text()).toBe('No update available')
    expect(host.names('updater:check')).toHaveLength(1)
    await w.get('[data-action=close]').trigger('click')
    expect(w.find('[data-dialog=settings]').exists()).toBe(false)
    w.unmount()
  })

  it.each([
    ['openLastFolderOnStartup', true, 'yarvo-openLastFolder', 'false'],
    ['enableReverseGeocoding', true, 'yarvo-reverseGeocoding', 'false'],
    ['skipDeleteConfirmation', false, 'yarvo-skipDeleteConfirm', 'true'],
    ['alwaysUseMacintoshHDAsRoot', false, 'yarvo-alwaysRootMacintoshHD', 'true'],
  ] as const)('%s starts %s, and a click switches it and stores %s = %s', async (option, initial, key, stored) => {
    const w = await app()
    await openSettings(w)
    expect(box(w, option).element.checked).toBe(initial)
    await box(w, option).setValue(!initial)
    await flushPromises()
    expect(box(w, option).element.checked).toBe(!initial)
    expect(localStorage.getItem(key)).toBe(stored)
    w.unmount()
    // The next run reads it back.
    const again = await app()
    await openSettings(again)
    expect(box(again, option).element.checked).toBe(!initial)
    again.unmount()
  })

  it('switching the tree to the root re-roots it at once', async () => {
    const w = await app()
    const vm = w.vm as unknown as { tree: { fileTreeRoot: { value: string } } }
    expect(vm.tree.fileTreeRoot.value).toBe('/home/me')
    await openSettings(w)
    await box(w, 'alwaysUseMacintoshHDAsRoot').setValue(true)
    expect(vm.tree.fileTreeRoot.value).toBe('/')
    w.unmount()
  })

  it('shows the stored last folder under the start-up option', async () => {
    localStorage.setItem('yarvo-lastFolder', '/home/gone')
    const w = await app()
    const dialog = await openSettings(w)
    expect(dialog.get('[data-hint=lastFolder]').text()).toBe('Last folder: /home/gone')
    w.unmount()
  })

  it.each([
    ['all defaults present', null, 'All default quick access items are already present'],
    ['two missing', ['/home/me/desktop', '/home/me/downloads'], '2 quick access item(s) restored'],
  ] as const)('restoring the quick access with %s says so', async (_name, missing, text) => {
    const w = await app()
    const vm = w.vm as unknown as { quickAccess: { quickAccessFolders: { value: { path: string }[] } } }
    if (missing) {
      vm.quickAccess.quickAccessFolders.value = vm.quickAccess.quickAccessFolders.value.filter((e) => !(missing as readonly string[]).includes(e.path))
    }
    const before = vm.quickAccess.quickAccessFolders.value.length
    await openSettings(w)
    await w.get('[data-action=restoreDefaultQuickAccess]').trigger('click')
    expect(alerts).toEqual([text])
    expect(vm.quickAccess.quickAccessFolders.value.length).toBe(before + (missing?.length ?? 0))
    w.unmount()
  })
})

describe('updates in App', () => {
  it('marks the settings button when the start-up check finds a version, and offers it in the dialog', async () => {
    host.services.set('updater:check', () => offered)
    host.services.set('dialog:open', () => '/home/me/Pictures')
    const w = await app()
    await w.get('[data-action=openFolder]').trigger('click')
    await flushPromises()
    await frames(1)
    expect(w.find('[data-indicator=updateAvailable]').exists()).toBe(true)
    await w.get('[data-control=toggleSettings]').trigger('click')
    expect(w.get('[data-update-state=available] .new-version').text()).toBe('New version available: 1.25.0')
    w.unmount()
  })

  it('a check from the dialog with no feed says that updates are not configured', async () => {
    host.services.set('updater:check', () => Promise.reject('No updater endpoints were set at build time'))
    const w = await app()
    await openSettings(w)
    await w.get('[data-action=checkUpdates]').trigger('click')
    await flushPromises()
    expect(w.get('.update-error').text()).toBe('Updates not configured')
    w.unmount()
  })

  it('installs with the progress of the host\'s events, then relaunches', async () => {
    host.services.set('updater:check', () => offered)
    const percents: string[] = []
    let w!: Wrapper
    host.services.set('updater:download_and_install', async ({ channel, version }) => {
      expect(version).toBe('1.25.0')
      const events = [
        { event: 'Started', data: { contentLength: 400 } },
        { event: 'Progress', data: { chunkLength: 100 } },
        { event: 'Progress', data: { chunkLength: 300 } },
        { event: 'Finished' },
      ]
      for (const e of events) {
        host.emit(channel, e)
        await flushPromises()
        percents.push(w.get('[data-update-state=downloading] .update-line').text())
      }
      return null
    })
    host.services.set('process:restart', () => null)
    w = await app()
    await openSettings(w)
    await w.get('[data-action=installUpdate]').trigger('click')
    await vi.waitFor(() => expect(host.names('process:restart')).toHaveLength(1))
    expect(w.find('.update-error').exists()).toBe(false)
    expect(percents).toEqual(['Downloading... 0%', 'Downloading... 25%', 'Downloading... 100%', 'Downloading... 100%'])
    expect(host.names().filter((n) => n.startsWith('updater:') || n === 'process:restart')).toEqual([
      'updater:check', 'updater:check', 'updater:download_and_install', 'process:restart',
    ])
    w.unmount()
  })

  it('a refused release shows the French-prefixed text in German, with the install button again', async () => {
    useLocale().setLocale('de')
    host.services.set('updater:check', () => offered)
    host.services.set('updater:download_and_install', () =>
      Promise.reject("The update's signature does not match the downloaded file"),
    )
    const w = await app()
    await openSettings(w)
    await w.get('[data-action=installUpdate]').trigger('click')
    await flushPromises()
    expect(w.get('[data-update-state=available] .update-error').text()).toBe(
      "Erreur téléchargement: The update's signature does not match the downloaded file",
    )
    expect(w.find('[data-action=installUpdate]').exists()).toBe(true)
    expect(host.names('process:restart')).toEqual([])
    w.unmount()
  })
})

import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { FakeHost, frames, resetHost } from './fakeHost'
import App from '../src/App.vue'
import { preloadLateComponents } from '../src/components/lateComponents'
import { useLocale } from '../src/composables/useLocale'
import { useShell } from '../src/composables/useShell'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

let host: FakeHost
// The page loads the main screen's components right after its first frame.
beforeAll(() => preloadLateComponents())
beforeEach(() => {
  localStorage.clear()
  host = resetHost()
  host.folder('/home/me', ['Pictures/'])
  host.folder('/home/me/Pictures', ['a.jpg'])
  host.folder('/home/me/Empty', [])
  host.folder('/', ['home/']).folder('/home', ['me/'])
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('App', () => {
  it('first start: both sidebars hidden, the empty screen with logo, version, buttons, hints and links', async () => {
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    const logo = wrapper.get('img.empty-logo')
    expect(logo.attributes()).toMatchObject({ src: '/logo.png', alt: 'Yarvo Viewer' })
    expect(wrapper.get('.empty-title').text()).toBe('Yarvo Viewer')
    expect(wrapper.get('.empty-version').text()).toBe('v1.24.6')
    expect(wrapper.findAll('.empty-buttons button').map((b) => b.text())).toEqual(['Open an image', 'Open a folder'])
    expect(wrapper.findAll('.empty-hints kbd').map((k) => k.text())).toEqual(['Ctrl', 'O', '←', '→', '+', '-', 'F'])
    expect(wrapper.get('.file-tree-sidebar').attributes('style')).toContain('width: 0px')
    expect(wrapper.find('.toolbar').exists()).toBe(false)
    wrapper.unmount()
  })

  it('names the dialog button labels to the host at start and again in each new language', async () => {
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    const labels = () => host.calls.filter((c) => c.name === 'dialog:set_labels').map((c) => c.args)
    expect(labels()).toEqual([{ okLabel: 'OK', cancelLabel: 'Cancel' }])
    useLocale().setLocale('fr')
    await flushPromises()
    useLocale().setLocale('es')
    await flushPromises()
    expect(labels().slice(1)).toEqual([
      { okLabel: 'OK', cancelLabel: 'Annuler' },
      { okLabel: 'Aceptar', cancelLabel: 'Cancelar' },
    ])
    useLocale().setLocale('en')
    wrapper.unmount()
  })

  it('the set-as-default help closes from its button or its backdrop, not from its box', async () => {
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    await wrapper.get('[data-action=setAsDefault]').trigger('click')
    expect(wrapper.findAll('.set-default-help li')).toHaveLength(5)
    await wrapper.get('.set-default-help').trigger('click')
    expect(wrapper.find('.set-default-help').exists()).toBe(true)
    await wrapper.get('.modal-overlay').trigger('click')
    expect(wrapper.find('.set-default-help').exists()).toBe(false)
    await wrapper.get('[data-action=setAsDefault]').trigger('click')
    await wrapper.get('.set-default-help .btn-primary').trigger('click')
    expect(wrapper.find('.modal-overlay').exists()).toBe(false)
    wrapper.unmount()
  })

  it('an empty folder shows the toolbar and the no-images message; file names are text', async () => {
    host.folder('/home/me', ['Pictures/', '<b>bold</b>/'])
    host.services.set('dialog:open', () => '/home/me/Empty')
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    await wrapper.get('[data-action=openFolder]').trigger('click')
    await flushPromises()
    await frames(2)
    expect(wrapper.find('.toolbar').exists()).toBe(true)
    expect(wrapper.get('.no-images').text()).toBe('No images in this folder')
    await wrapper.get('[data-control=toggleFileTree]').trigger('click')
    host.services.set('dialog:open', () => '/home/me/Pictures')
    await wrapper.get('[data-control=openFolder]').trigger('click')
    await flushPromises()
    await frames(1)
    expect(wrapper.find('.image-wrapper').exists()).toBe(true)
    expect(wrapper.get('.tree-area').text()).toContain('Pictures')
    expect(wrapper.get('.tree-area').text()).toContain('<b>bold</b>')
    expect(wrapper.find('.tree-area b').exists()).toBe(false)
    wrapper.unmount()
  })

  it('the main screen comes over three frames (the stage, the toolbar, the side panels), then the first folder\'s list', async () => {
    localStorage.setItem('yarvo-showInfo', 'true')
    host.services.set('dialog:open', () => '/home/me/Pictures')
    const wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    // The order in which the parts reach the page, and whether the empty screen was gone then.
    const parts = ['.main-area > .toolbar', '.info-panel.open', '.image-wrapper']
    const order: string[] = []
    const observer = new MutationObserver(() => {
      for (const part of parts) if (!order.includes(part) && document.querySelector(part)) order.push(part)
    })
    observer.observe(document.body, { subtree: true, childList: true, attributes: true })
    await wrapper.get('[data-action=openFolder]').trigger('click')
    await flushPromises()
    expect(wrapper.find('.empty-screen').exists()).toBe(false)
    expect(wrapper.find('.toolbar').exists()).toBe(false)
    await frames(4)
    observer.disconnect()
    expect(order).toEqual(parts)
    wrapper.unmount()
  })
})

describe('the toast', () => {
  it('a second text replaces the first and stays its own full 3000 ms', () => {
    vi.useFakeTimers()
    const shell = useShell({
      setOpenLastFolderOnStartup: () => {},
      setAlwaysUseRoot: () => {},
      restoreDefaultQuickAccess: () => {},
      setEnableReverseGeocoding: () => {},
      checkForUpdates: async () => null,
      downloadAndInstallUpdate: async () => {},
    })
    shell.showToast('one')
    vi.advanceTimersByTime(2000)
    shell.showToast('two')
    expect(shell.toastMessage.value).toBe('two')
    vi.advanceTimersByTime(2999)
    expect(shell.toastMessage.value).toBe('two')
    vi.advanceTimersByTime(1)
    expect(shell.toastMessage.value).toBeNull()
  })

  it('routes the settings events that the shell owns', () => {
    const routed: unknown[] = []
    const shell = useShell({
      setOpenLastFolderOnStartup: (v) => routed.push(`last ${v}`),
      setAlwaysUseRoot: (v) => routed.push(v),
      restoreDefaultQuickAccess: () => routed.push('restore'),
      setEnableReverseGeocoding: (v) => routed.push(`places ${v}`),
      checkForUpdates: async () => routed.push('check'),
      downloadAndInstallUpdate: async () => void routed.push('install'),
    })
    shell.showSettings.value = true
    shell.settings.close()
    shell.settings['update:openLastFolderOnStartup'](false)
    shell.settings['update:skipDeleteConfirmation'](true)
    shell.settings['update:alwaysUseMacintoshHDAsRoot'](true)
    shell.settings['update:enableReverseGeocoding'](false)
    shell.settings.restoreDefaultQuickAccess()
    shell.settings.checkUpdates()
    shell.settings.installUpdate()
    expect(shell.showSettings.value).toBe(false)
    expect(shell.skipDeleteConfirmation.value).toBe(true)
    expect(localStorage.getItem('yarvo-skipDeleteConfirm')).toBe('true')
    expect(routed).toEqual(['last false', true, 'places false', 'restore', 'check', 'install'])
  })
})

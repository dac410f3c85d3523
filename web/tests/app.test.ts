import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { nextTick } from 'vue'
import { FakeHost, frames, jpegBytes, resetHost } from './fakeHost'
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

/** A key pressed on the target (the window unless named), and the page's answer to it. */
async function press(key: string, target: EventTarget = window, init: KeyboardEventInit = {}) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }))
  await nextTick()
}

const folder = '/home/me/Pictures'

/** The page with the folder of the named pictures open; the paths it sends to the Trash are noted. */
async function openPictures(names: string[]) {
  host.folder(folder, names.map((name) => `${name}.jpg`))
  for (const name of names) host.put(`${folder}/${name}.jpg`, jpegBytes(name))
  host.services.set('dialog:open', () => folder)
  const trashed: string[] = []
  host.commands.set('backup_file', () => ({ success: true, error: null }))
  host.commands.set('delete_to_trash', ({ path }) => {
    trashed.push(path)
    return { success: true, error: null }
  })
  const wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  await wrapper.get('[data-action=openFolder]').trigger('click')
  await flushPromises()
  await frames(4)
  return { wrapper, trashed }
}

describe('a slideshow behind a dialog', () => {
  /** The page with a folder of three pictures open and a slideshow running on fake timers. */
  async function showRunning() {
    const { wrapper, trashed } = await openPictures(['a', 'b', 'c'])
    const root = wrapper.vm as unknown as {
      slideshow: { startSlideshow(): void }
      list: { currentIndex: { value: number } }
      shell: { showSettings: { value: boolean } }
      editing: { whenIdle(): Promise<void> }
    }
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    root.slideshow.startSlideshow()
    return { wrapper, root, trashed }
  }

  it('does not step while the delete dialog is open; the dialog deletes the image it was opened for', async () => {
    const { wrapper, root, trashed } = await showRunning()
    vi.advanceTimersByTime(3000)
    expect(root.list.currentIndex.value).toBe(1)
    await press('Delete')
    expect(wrapper.get('.delete-name').text()).toBe('b.jpg')
    // Two delays: a show that went on would be at c.jpg, then at a.jpg.
    vi.advanceTimersByTime(6000)
    expect(root.list.currentIndex.value).toBe(1)
    expect(wrapper.get('.delete-name').text()).toBe('b.jpg')
    await press('Enter')
    vi.useRealTimers()
    await root.editing.whenIdle()
    await flushPromises()
    expect(trashed).toEqual([`${folder}/b.jpg`])
    wrapper.unmount()
  })

  it('goes on a full delay after the settings dialog closes', async () => {
    const { wrapper, root } = await showRunning()
    root.shell.showSettings.value = true
    await nextTick()
    vi.advanceTimersByTime(10000)
    expect(root.list.currentIndex.value).toBe(0)
    root.shell.showSettings.value = false
    await nextTick()
    vi.advanceTimersByTime(2999)
    expect(root.list.currentIndex.value).toBe(0)
    vi.advanceTimersByTime(1)
    expect(root.list.currentIndex.value).toBe(1)
    wrapper.unmount()
  })
})

describe('the keys the page answers itself', () => {
  it('close and switch what is open, and rate the shown image', async () => {
    const { wrapper, trashed } = await openPictures(['a', 'b'])
    const root = wrapper.vm as unknown as {
      ratings: { getRating(path: string): number }
      exifEditMode: boolean
    }
    const focused = () => wrapper.get('.delete-dialog .btn-focused').attributes('data-action')

    await press('d')
    expect(root.ratings.getRating(`${folder}/a.jpg`)).toBe(1)

    await press('Delete')
    expect(focused()).toBe('delete')
    await press('ArrowLeft')
    expect(focused()).toBe('cancel')
    await press('ArrowRight')
    expect(focused()).toBe('delete')
    await press('ArrowRight')
    expect(focused()).toBe('cancel')
    await press('Enter')
    expect(wrapper.find('.delete-dialog').exists()).toBe(false)
    await press('Delete')
    await press('Escape')
    expect(wrapper.find('.delete-dialog').exists()).toBe(false)

    await press('f', window, { ctrlKey: true })
    root.exifEditMode = true
    await press('Escape', wrapper.get('.search-panel input').element)
    expect([wrapper.find('.search-panel').exists(), root.exifEditMode]).toEqual([false, false])

    await press('g')
    root.exifEditMode = true
    await press('Escape')
    expect([root.exifEditMode, wrapper.find('.mosaic').exists()]).toEqual([false, true])
    await press('Escape')
    expect(wrapper.find('.mosaic').exists()).toBe(false)
    await flushPromises()
    expect(trashed).toEqual([])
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

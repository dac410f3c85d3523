import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import SettingsModal from '../src/components/SettingsModal.vue'
import { useLocale } from '../src/composables/useLocale'
import { useTheme } from '../src/composables/useTheme'

const PROPS = {
  show: true,
  openLastFolderOnStartup: true,
  lastOpenedFolder: '/home/me/Pictures' as string | null,
  enableReverseGeocoding: true,
  skipDeleteConfirmation: false,
  alwaysUseMacintoshHDAsRoot: false,
  appVersion: '1.24.6',
  updateAvailable: false,
  updateVersion: '',
  updateDownloading: false,
  updateProgress: 0,
  updateError: null as string | null,
  updateSuccess: null as string | null,
}

function dialog(props: Partial<typeof PROPS> = {}) {
  return mount(SettingsModal, { props: { ...PROPS, ...props }, attachTo: document.body })
}
type Dialog = ReturnType<typeof dialog>
const group = (w: Dialog, name: string) => w.find(`[data-group="${name}"]`)
const texts = (w: Dialog, selector: string) => w.findAll(selector).map((e) => e.text())

const { setLocale } = useLocale()
const { setTheme, theme, resolvedTheme } = useTheme()

beforeEach(() => {
  setLocale('en')
  setTheme('dark')
})
afterEach(() => {
  document.body.innerHTML = ''
  localStorage.clear()
})

describe('SettingsModal', () => {
  it('is drawn only while shown', () => {
    expect(dialog({ show: false }).find('[data-dialog="settings"]').exists()).toBe(false)
    expect(dialog().find('[data-dialog="settings"]').exists()).toBe(true)
  })

  it('has its groups in order under their headings', () => {
    const w = dialog()
    expect(texts(w, '.settings-header h2')).toEqual(['Settings'])
    expect(w.findAll('[data-group]').map((g) => g.attributes('data-group'))).toEqual([
      'language', 'theme', 'startup', 'display', 'behavior', 'fileBrowser', 'updates',
    ])
    expect(texts(w, '[data-group] h3')).toEqual(['Language', 'Theme', 'Startup', 'Display', 'Behavior', 'File browser', 'Updates'])
    expect(texts(w, '[data-group="language"] button')).toEqual(['Français', 'English', 'Italiano', 'Español', 'Deutsch', 'Português'])
    expect(texts(w, '[data-group="theme"] button')).toEqual(['Light', 'Dark', 'System'])
    expect(w.find('[data-action="close"]').text()).toBe('Close')
  })

  it('sets the language at once, keeps the language names and highlights the current one', async () => {
    const w = dialog()
    expect(texts(w, '[data-group="language"] .active')).toEqual(['English'])
    await w.find('[data-locale="de"]').trigger('click')
    expect(localStorage.getItem('yarvo-locale')).toBe('de')
    expect(texts(w, '[data-group="language"] .active')).toEqual(['Deutsch'])
    expect(w.find('.settings-header h2').text()).toBe(useLocale().t('settings'))
    expect(w.find('.settings-header h2').text()).not.toBe('Settings')
    expect(texts(w, '[data-group="language"] button')).toEqual(['Français', 'English', 'Italiano', 'Español', 'Deutsch', 'Português'])
  })

  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
  ] as const)('the %s button sets the theme and is the one highlighted', async (choice, highlighted) => {
    const w = dialog()
    await w.find(`[data-theme-choice="${choice}"]`).trigger('click')
    expect(theme.value).toBe(choice)
    expect(localStorage.getItem('yarvo-theme')).toBe(choice)
    expect(w.findAll('[data-group="theme"] .active').map((b) => b.attributes('data-theme-choice'))).toEqual([highlighted])
  })

  it('highlights "system", not the resolved scheme, when the system decides', async () => {
    const w = dialog()
    await w.find('[data-theme-choice="system"]').trigger('click')
    expect(['dark', 'light']).toContain(resolvedTheme.value)
    expect(w.find(`[data-theme-choice="${resolvedTheme.value}"]`).classes()).not.toContain('active')
  })

  it.each([
    ['openLastFolderOnStartup', 'startup'],
    ['enableReverseGeocoding', 'display'],
    ['skipDeleteConfirmation', 'behavior'],
    ['alwaysUseMacintoshHDAsRoot', 'fileBrowser'],
  ] as const)('the %s box emits the new state and shows only its prop', async (option, groupName) => {
    for (const value of [true, false]) {
      const w = dialog({ [option]: value })
      const box = group(w, groupName).find<HTMLInputElement>(`[data-option="${option}"]`)
      expect(box.element.checked).toBe(value)
      await box.setValue(!value)
      expect(w.emitted(`update:${option}`)).toEqual([[!value]])
      expect(box.element.checked).toBe(value)
      await w.setProps({ [option]: !value })
      expect(box.element.checked).toBe(!value)
      w.unmount()
    }
  })

  it.each([
    ['/home/me/Pictures', ['Last folder: /home/me/Pictures']],
    [null, []],
    ['', []],
  ] as const)('with the last folder %j the start-up group has the hint lines %j', (folder, expected) => {
    expect(texts(dialog({ lastOpenedFolder: folder }), '[data-hint="lastFolder"]')).toEqual(expected)
  })

  it.each([
    ['[data-action="close"]', 'close'],
    ['[data-action="closeCross"]', 'close'],
    ['[data-action="restoreDefaultQuickAccess"]', 'restoreDefaultQuickAccess'],
    ['[data-action="checkUpdates"]', 'checkUpdates'],
  ] as const)('%s emits %s', async (selector, event) => {
    const w = dialog()
    await w.find(selector).trigger('click')
    expect(Object.keys(w.emitted()).filter((name) => !['click'].includes(name))).toEqual([event])
  })

  it('closes on a click on the backdrop, not inside the box', async () => {
    const w = dialog()
    await w.find('.settings-body').trigger('click')
    expect(w.emitted('close')).toBeUndefined()
    await w.find('[data-dialog="settings"]').trigger('click')
    expect(w.emitted('close')).toHaveLength(1)
  })
})

describe('the updates group', () => {
  const state = (w: Dialog) => w.find('[data-update-state]').attributes('data-update-state')
  const version = (w: Dialog) => w.find('[data-hint="currentVersion"]').text()

  it.each([
    ['idle', {}, 'check', []],
    ['after a check that found nothing', { updateSuccess: 'No update available' }, 'check', ['.update-success']],
    ['after a failed check', { updateError: 'Updates not configured' }, 'check', ['.update-error']],
    ['with both texts', { updateSuccess: 'ok', updateError: 'bad' }, 'check', ['.update-success', '.update-error']],
    ['with a version offered', { updateAvailable: true, updateVersion: '1.25.0' }, 'available', []],
    ['offered, after a failed install', { updateAvailable: true, updateVersion: '1.25.0', updateError: 'Erreur téléchargement: x' }, 'available', ['.update-error']],
    ['downloading', { updateDownloading: true, updateAvailable: true, updateProgress: 42, updateError: 'old' }, 'downloading', []],
  ] as const)('%s: state %s with the texts %j', (_name, props, expected, lines) => {
    const w = dialog(props)
    expect(state(w)).toBe(expected)
    expect(w.findAll('.update-success, .update-error').map((p) => `.${p.classes()[0]}`)).toEqual(lines)
    expect(version(w)).toBe('Current version: 1.24.6')
  })

  it('shows the offered version in bold and emits installUpdate', async () => {
    const w = dialog({ updateAvailable: true, updateVersion: '1.25.0' })
    expect(w.find('.new-version').text()).toBe('New version available: 1.25.0')
    expect(w.find('[data-action="checkUpdates"]').exists()).toBe(false)
    await w.find('[data-action="installUpdate"]').trigger('click')
    expect(w.emitted('installUpdate')).toHaveLength(1)
  })

  it.each([0, 37, 100])('draws %i %% as the bar and the line', (percent) => {
    const w = dialog({ updateDownloading: true, updateProgress: percent })
    expect(w.find<HTMLElement>('[data-progress]').element.style.width).toBe(`${percent}%`)
    expect(w.find('[data-update-state="downloading"] .update-line').text()).toBe(`Downloading... ${percent}%`)
    expect(w.find('[data-action="installUpdate"]').exists()).toBe(false)
  })

  it('shows a bare label when the version is unknown', () => {
    expect(version(dialog({ appVersion: '' }))).toBe('Current version:')
  })

  it('brings a failure under the install button into view when it comes', async () => {
    const scrolled: Element[] = []
    const spy = vi.fn(function (this: Element) { scrolled.push(this) })
    Object.defineProperty(Element.prototype, 'scrollIntoView', { value: spy, configurable: true })
    try {
      const w = dialog({ updateAvailable: true, updateVersion: '1.25.0' })
      await w.setProps({ updateError: 'Erreur téléchargement: x' })
      expect(scrolled.map((e) => e.className)).toEqual(['update-error'])
      expect(spy).toHaveBeenCalledWith({ block: 'nearest' })
    } finally {
      delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView
    }
  })

  it('shows the failure text as text', () => {
    const w = dialog({ updateError: '<b>not bold</b>' })
    expect(w.find('.update-error').text()).toBe('<b>not bold</b>')
    expect(w.find('.update-error b').exists()).toBe(false)
  })
})

describe('the dialog in another language', () => {
  it('follows the language for every group', async () => {
    const w = dialog()
    setLocale('fr')
    await nextTick()
    expect(w.find('[data-hint="currentVersion"]').text()).toMatch(/ 1\.24\.6$/)
    expect(w.find('[data-hint="currentVersion"]').text()).not.toContain('Current version')
    vi.clearAllMocks()
  })
})

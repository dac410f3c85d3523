// The preferences that App's features read from local storage when they are created: each key's
// default with nothing stored, the value a stored text gives, and what an unreadable text gives.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { resetHost } from './fakeHost'
import App from '../src/App.vue'
import { preloadLateComponents } from '../src/components/lateComponents'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

type Features = Record<string, any>

// The features App hands over to the test driver as it sets them up.
const offered = vi.hoisted(() => ({ features: {} as Features }))
vi.mock('../src/testDriver', () => ({
  offerFeatures: (features: Features) => {
    offered.features = features
  },
}))
type Row = [key: string, read: (f: Features) => unknown, byDefault: unknown, stored: string, expected: unknown, unreadable: string]

// key, where App keeps it, default, a stored text and its value, a text that counts as the default
const rows: Row[] = [
  ['yarvo-slideshowDelay', (f) => f.slideshow.slideshowDelay.value, 3000, '5000', 5000, 'soon'],
  ['yarvo-fitMode', (f) => f.viewer.zoomPan.fitMode.value, false, 'true', true, 'yes'],
  ['yarvo-showThumbnails', (f) => f.layout.showThumbnails.value, true, 'false', false, 'no'],
  ['yarvo-thumbnailsHeight', (f) => f.layout.thumbnailsHeight.value, 100, '140', 140, 'tall'],
  ['yarvo-showFileTree', (f) => f.layout.showFileTree.value, false, 'true', true, '1'],
  ['yarvo-fileTreeWidth', (f) => f.layout.fileTreeWidth.value, 280, '320', 320, 'wide'],
  ['yarvo-showFavoritesPanel', (f) => f.layout.showFavoritesPanel.value, false, 'true', true, 'TRUE'],
  ['yarvo-favoritesPanelWidth', (f) => f.favorites.favoritesPanelWidth.value, 260, '300', 300, ''],
  ['yarvo-openLastFolder', (f) => f.browser.openLastFolderOnStartup.value, true, 'false', false, 'off'],
  ['yarvo-lastFolder', (f) => f.browser.lastOpenedFolder.value, null, '/home/me/Pictures', '/home/me/Pictures', ''],
  ['yarvo-skipDeleteConfirm', (f) => f.shell.skipDeleteConfirmation.value, false, 'true', true, 'on'],
  ['yarvo-alwaysRootMacintoshHD', (f) => f.tree.alwaysUseMacintoshHDAsRoot.value, false, 'true', true, 'True'],
  ['yarvo-reverseGeocoding', (f) => f.geocoding.enableReverseGeocoding.value, true, 'false', false, '0'],
  ['yarvo-quickAccess', (f) => f.quickAccess.quickAccessFolders.value.length, 7, '[{"name":"A","path":"/a","icon":"folder"}]', 1, '[{"name":'],
]

// The page loads the main screen's components right after its first frame.
beforeAll(() => preloadLateComponents())
beforeEach(() => {
  localStorage.clear()
  const host = resetHost()
  host.folder('/home/me', []).folder('/', ['home/']).folder('/home', ['me/'])
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function features(stored: Record<string, string>): Promise<Features> {
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value)
  const wrapper = mount(App, { attachTo: document.body })
  await flushPromises()
  return { ...offered.features, unmount: () => wrapper.unmount() }
}

describe('the stored preferences', () => {
  it('take their defaults when nothing is stored', async () => {
    const f = await features({})
    expect(rows.map(([key, read]) => [key, read(f)])).toEqual(rows.map(([key, , byDefault]) => [key, byDefault]))
    f.unmount()
  })

  it('take the stored values', async () => {
    const f = await features(Object.fromEntries(rows.map(([key, , , stored]) => [key, stored])))
    expect(rows.map(([key, read]) => [key, read(f)])).toEqual(rows.map(([key, , , , expected]) => [key, expected]))
    f.unmount()
  })

  it('take their defaults for texts they cannot read', async () => {
    const unreadable = rows.filter(([key]) => key !== 'yarvo-lastFolder')
    const f = await features(Object.fromEntries(unreadable.map(([key, , , , , text]) => [key, text])))
    expect(unreadable.map(([key, read]) => [key, read(f)])).toEqual(unreadable.map(([key, , byDefault]) => [key, byDefault]))
    f.unmount()
  })

  it('are not written merely by starting', async () => {
    await features({})
    expect(Object.keys(localStorage)).toEqual([])
  })
})

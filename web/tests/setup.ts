// Builds the shell's features as App wires them, inside one effect scope, with a stand-in for the
// image loader that records what it was asked to show.
import { effectScope, ref } from 'vue'
import { useFolderNavigation } from '../src/composables/useFolderNavigation'
import { useImageList } from '../src/composables/useImageList'
import { useLayout } from '../src/composables/useLayout'
import { useQuickAccess } from '../src/composables/useQuickAccess'
import { useShell } from '../src/composables/useShell'
import { useStartup } from '../src/composables/useStartup'
import { useLocale } from '../src/composables/useLocale'
import { useUpdater } from '../src/composables/useUpdater'

export function makeShell(
  options: {
    onFolderOpened?: () => void
    onMissingPath?: (path: string) => void
    mainScreenReady?: () => Promise<void>
    /** Called as the loader is asked to show a picture. */
    onShow?: (path: string) => void
  } = {},
) {
  const scope = effectScope()
  const loaded: string[] = []
  const scrolled: number[] = []
  const currentImageSrc = ref<string | null>(null)
  const parts = scope.run(() => {
    const list = useImageList()
    const layout = useLayout()
    const { browser, tree } = useFolderNavigation({
      list,
      showImage: async (path) => {
        loaded.push(path)
        currentImageSrc.value = `blob:${path}`
        options.onShow?.(path)
      },
      clearImage: () => (currentImageSrc.value = null),
      loadThumbnails: async () => {},
      scrollToIndex: (index) => scrolled.push(index),
      onFolderOpened: options.onFolderOpened,
      onMissingPath: options.onMissingPath,
      mainScreenReady: options.mainScreenReady,
    })
    const quickAccess = useQuickAccess({ openEntry: (e) => tree.openQuickAccessFolder(e) })
    const updater = useUpdater({ t: useLocale().t })
    const geocodingSwitches: boolean[] = []
    const shell = useShell({
      setOpenLastFolderOnStartup: browser.setOpenLastFolderOnStartup,
      setAlwaysUseRoot: tree.setAlwaysUseRoot,
      restoreDefaultQuickAccess: () => void quickAccess.restoreDefaultQuickAccess(),
      setEnableReverseGeocoding: (value) => geocodingSwitches.push(value),
      checkForUpdates: updater.checkForUpdates,
      downloadAndInstallUpdate: updater.downloadAndInstallUpdate,
    })
    return { list, layout, browser, tree, quickAccess, updater, shell, geocodingSwitches }
  })!
  return { ...parts, currentImageSrc, loaded, scrolled, stop: () => scope.stop() }
}

export type Shell = ReturnType<typeof makeShell>

/** The start-up over a shell, inside the shell's scope; `initCacheDir` stands in for the viewer's. */
export function makeStartup(s: Shell, initCacheDir: () => Promise<void> = async () => {}) {
  const scope = effectScope()
  const startup = scope.run(() =>
    useStartup({
      browser: s.browser,
      tree: s.tree,
      quickAccess: s.quickAccess,
      initVersion: s.updater.initVersion,
      checkForUpdates: s.updater.checkForUpdates,
      initCacheDir,
    }),
  )!
  return { ...startup, stop: () => scope.stop() }
}

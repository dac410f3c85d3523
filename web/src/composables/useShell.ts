// App's own small state and operations: the toast, the set-as-default help, the settings dialog's
// visibility and the routing of its events to the features that own each value.
import { ref } from 'vue'
import { readFlag, writeFlag } from '../lib/storage'
import { useTimeout } from './useEventListener'

export const TOAST_MS = 3000
const SKIP_DELETE_CONFIRM_KEY = 'yarvo-skipDeleteConfirm'

export interface SettingsRoutes {
  /** The reopen-the-last-folder switch (the folder browser). */
  setOpenLastFolderOnStartup(value: boolean): void
  /** The always-root switch (the folder tree). */
  setAlwaysUseRoot(value: boolean): void
  /** Appends the missing default quick-access entries. */
  restoreDefaultQuickAccess(): void
  /** Place names from GPS positions (the information panel). */
  setEnableReverseGeocoding(value: boolean): void
  /** The updater's check and its download and installation. */
  checkForUpdates(): Promise<unknown>
  downloadAndInstallUpdate(): Promise<void>
}

export function useShell(routes: SettingsRoutes) {
  const toastMessage = ref<string | null>(null)
  const showSettings = ref(false)
  const showSetDefaultHelp = ref(false)
  const skipDeleteConfirmation = ref(readFlag(SKIP_DELETE_CONFIRM_KEY, false))
  const toastTimer = useTimeout()

  /** Shows a notice for 3000 ms; a second call replaces the text and restarts the time. */
  function showToast(text: string): void {
    toastMessage.value = text
    toastTimer.start(TOAST_MS, () => (toastMessage.value = null))
  }

  /** The settings dialog's events. */
  const settings = {
    close: () => {
      showSettings.value = false
    },
    'update:openLastFolderOnStartup': (value: boolean) => routes.setOpenLastFolderOnStartup(value),
    'update:enableReverseGeocoding': (value: boolean) => routes.setEnableReverseGeocoding(value),
    'update:skipDeleteConfirmation': (value: boolean) => {
      skipDeleteConfirmation.value = value
      writeFlag(SKIP_DELETE_CONFIRM_KEY, value)
    },
    'update:alwaysUseMacintoshHDAsRoot': (value: boolean) => routes.setAlwaysUseRoot(value),
    restoreDefaultQuickAccess: () => routes.restoreDefaultQuickAccess(),
    checkUpdates: () => void routes.checkForUpdates(),
    installUpdate: () => void routes.downloadAndInstallUpdate(),
  }

  return {
    toastMessage,
    showSettings,
    showSetDefaultHelp,
    skipDeleteConfirmation,
    showToast,
    settings,
  }
}

export type Shell = ReturnType<typeof useShell>

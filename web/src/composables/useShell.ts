// App's own small operations: the toast and the routing of the settings dialog's events.
import type { AppState } from './useAppState'
import { writeStored } from './storage'

export const TOAST_MS = 3000

export interface SettingsRoutes {
  /** The always-root switch (the folder tree). */
  setAlwaysUseRoot(value: boolean): void
  /** Appends the missing default quick-access entries. */
  restoreDefaultQuickAccess(): void
  /** The reverse-geocoding switch, the update check and the install (their own features). */
  setReverseGeocoding?(value: boolean): void
  checkUpdates?(): void
  installUpdate?(): void
}

export function useShell(state: AppState, routes: SettingsRoutes) {
  let toastTimer: ReturnType<typeof setTimeout> | null = null

  /** Shows a notice for 3000 ms; a second call replaces the text and restarts the time. */
  function showToast(text: string): void {
    state.toastMessage.value = text
    if (toastTimer) clearTimeout(toastTimer)
    toastTimer = setTimeout(() => {
      toastTimer = null
      state.toastMessage.value = null
    }, TOAST_MS)
  }

  /** The settings dialog's events. */
  const settings = {
    close: () => {
      state.showSettings.value = false
    },
    'update:openLastFolderOnStartup': (value: boolean) => {
      state.openLastFolderOnStartup.value = value
      writeStored('yarvo-openLastFolder', String(value))
    },
    'update:enableReverseGeocoding': (value: boolean) => routes.setReverseGeocoding?.(value),
    'update:skipDeleteConfirmation': (value: boolean) => {
      state.skipDeleteConfirmation.value = value
      writeStored('yarvo-skipDeleteConfirm', String(value))
    },
    'update:alwaysUseMacintoshHDAsRoot': (value: boolean) => routes.setAlwaysUseRoot(value),
    restoreDefaultQuickAccess: () => routes.restoreDefaultQuickAccess(),
    checkUpdates: () => routes.checkUpdates?.(),
    installUpdate: () => routes.installUpdate?.(),
  }

  function dispose() {
    if (toastTimer) clearTimeout(toastTimer)
    toastTimer = null
  }

  return { showToast, settings, dispose }
}

// The program's version and its updates: the check against the update feed, the download and
// installation of a newer release with its progress, and the relaunch into it. The host verifies
// the release's signature before it replaces anything; the page only shows what happens.
import { computed, ref } from 'vue'
import * as services from '../bridge/services'
import type { DownloadEvent, Update } from '../bridge/services'
import type { MessageKey } from '../i18n'
import { errorText } from '../lib/errorText'

/** The host services the updater calls (the bridge's by default; tests pass their own). */
export interface UpdateHost {
  getVersion(): Promise<string>
  checkUpdate(): Promise<Update | null>
  downloadAndInstall(update: Pick<Update, 'version'>, onEvent: (event: DownloadEvent) => void): Promise<void>
  relaunch(): Promise<void>
}

export interface UpdaterOptions {
  /** The interface's texts in the current language (read again when the language changes). */
  t(key: MessageKey): string
  host?: UpdateHost
}

/**
 * A text of the updates group, kept as what it says rather than as words, so that it is shown
 * in the language of the moment: a dictionary text, that text with the host's own text after
 * ": ", or a text that reads the same in every language.
 */
export type UpdateNote = { key: MessageKey; detail?: string } | { literal: string }

/** The note's words in the language of `t`. */
export function updateNoteText(note: UpdateNote | null, t: (key: MessageKey) => string): string | null {
  if (!note) return null
  if ('literal' in note) return note.literal
  return note.detail === undefined ? t(note.key) : `${t(note.key)}: ${note.detail}`
}

/** The prefix of a failed download or installation; the same in every interface language. */
export const DOWNLOAD_FAILURE_PREFIX = 'Erreur téléchargement: '
/** Part of the update service's failure text when the build names no update feed. */
const NO_FEED_MARK = 'No updater endpoints'

/**
 * Percent of a download from its events: the total comes with "Started" (when the server gave
 * one), "Progress" adds up the pieces, "Finished" is 100. Without a total it stays at 0 until
 * the end.
 */
export function createProgressCounter(report: (percent: number) => void) {
  let total = 0
  let received = 0
  return (event: DownloadEvent) => {
    switch (event.event) {
      case 'Started': {
        const length = event.data.contentLength
        if (length) {
          total = length
          received = 0
          report(0)
        }
        break
      }
      case 'Progress':
        received += event.data.chunkLength
        if (total > 0) report(Math.round((received / total) * 100))
        break
      case 'Finished':
        report(100)
        break
    }
  }
}

export function useUpdater({ t, host = services }: UpdaterOptions) {
  const appVersion = ref('')
  const updateAvailable = ref(false)
  const updateVersion = ref('')
  const updateDownloading = ref(false)
  const updateProgress = ref(0)
  const errorNote = ref<UpdateNote | null>(null)
  const successNote = ref<UpdateNote | null>(null)
  const updateError = computed(() => updateNoteText(errorNote.value, t))
  const updateSuccess = computed(() => updateNoteText(successNote.value, t))

  /** The program's version; it stays empty when the host cannot say. */
  async function initVersion(): Promise<void> {
    try {
      appVersion.value = await host.getVersion()
    } catch (error) {
      console.error('Error getting version:', error)
    }
  }

  /** Asks the feed; answers the offered update or null. Failures become the dialog's text. */
  async function checkForUpdates(): Promise<Update | null> {
    errorNote.value = null
    successNote.value = null
    try {
      const update = await host.checkUpdate()
      if (update) {
        updateAvailable.value = true
        updateVersion.value = update.version
        return update
      }
      successNote.value = { key: 'noUpdateAvailable' }
      return null
    } catch (error) {
      console.error('Error checking for updates:', error)
      const text = errorText(error)
      errorNote.value = text.includes(NO_FEED_MARK) ? { key: 'updatesNotConfigured' } : { key: 'error', detail: text }
      return null
    }
  }

  /** Checks again, downloads and installs the offered release, then relaunches into it. */
  async function downloadAndInstallUpdate(): Promise<void> {
    updateDownloading.value = true
    updateProgress.value = 0
    errorNote.value = null
    try {
      console.log('Checking for update...')
      const update = await host.checkUpdate()
      console.log('Update check result:', update)
      if (!update) {
        console.log('No update found')
        updateDownloading.value = false
        return
      }
      console.log('Starting download...')
      const count = createProgressCounter((percent) => (updateProgress.value = percent))
      await host.downloadAndInstall(update, (event) => {
        console.log('Download event:', event)
        count(event)
      })
      console.log('Download finished, relaunching...')
      await host.relaunch()
    } catch (error) {
      console.error('Error downloading update:', error)
      errorNote.value = { literal: DOWNLOAD_FAILURE_PREFIX + errorText(error) }
      updateDownloading.value = false
      updateAvailable.value = true
    }
  }

  return {
    appVersion,
    updateAvailable,
    updateVersion,
    updateDownloading,
    updateProgress,
    updateError,
    updateSuccess,
    initVersion,
    checkForUpdates,
    downloadAndInstallUpdate,
  }
}

export type Updater = ReturnType<typeof useUpdater>

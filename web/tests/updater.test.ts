import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import type { DownloadEvent, Update } from '../src/bridge/services'
import { translate } from '../src/composables/useLocale'
import { createProgressCounter, useUpdater, type UpdateHost } from '../src/composables/useUpdater'
import type { LocaleCode, MessageKey } from '../src/i18n'

const offered: Update = { version: '1.25.0', currentVersion: '1.24.6', date: '2026-12-01', body: '' }

/** A host whose answers the test sets; it records what it was asked. */
function fakeHost(overrides: Partial<UpdateHost> = {}) {
  const calls: string[] = []
  const host: UpdateHost = {
    getVersion: async () => '1.24.6',
    checkUpdate: async () => offered,
    downloadAndInstall: async (_update, onEvent) => onEvent({ event: 'Finished' }),
    relaunch: async () => {},
    ...overrides,
  }
  const recorded = Object.fromEntries(
    Object.entries(host).map(([name, fn]) => [
      name,
      (...args: unknown[]) => {
        calls.push(name)
        return (fn as (...a: unknown[]) => unknown)(...args)
      },
    ]),
  ) as unknown as UpdateHost
  return { host: recorded, calls }
}

function updaterIn(locale: LocaleCode, host: UpdateHost) {
  return useUpdater({ t: (key: MessageKey) => translate(locale, key), host })
}

let log: ReturnType<typeof vi.spyOn>
let errors: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {})
  errors = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('the download progress', () => {
  const started = (contentLength?: number): DownloadEvent => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } })
  const piece = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } })
  const finished: DownloadEvent = { event: 'Finished' }

  it.each([
    ['a known size rises with the pieces', [started(200), piece(50), piece(50), piece(99), piece(1), finished], [0, 25, 50, 100, 100, 100]],
    ['rounded to the nearest percent', [started(3), piece(1), piece(1), piece(1)], [0, 33, 67, 100]],
    ['a half rounds up', [started(200), piece(1)], [0, 1]],
    ['no size: nothing until the end', [started(), piece(500), piece(500), finished], [100]],
    ['a size of zero counts as none', [started(0), piece(10), finished], [100]],
    ['a second "Started" restarts the count', [started(100), piece(60), started(10), piece(5)], [0, 60, 0, 50]],
  ] as const)('%s', (_name, events, expected) => {
    const seen: number[] = []
    const count = createProgressCounter((percent) => seen.push(percent))
    for (const e of events) count(e)
    expect(seen).toEqual(expected)
  })
})

describe('the version', () => {
  it('comes from the host', async () => {
    const u = updaterIn('en', fakeHost().host)
    expect(u.appVersion.value).toBe('')
    await u.initVersion()
    expect(u.appVersion.value).toBe('1.24.6')
  })

  it('stays empty when the host cannot say, with a console line', async () => {
    const u = updaterIn('en', fakeHost({ getVersion: async () => Promise.reject('gone') }).host)
    await u.initVersion()
    expect(u.appVersion.value).toBe('')
    expect(errors).toHaveBeenCalledWith('Error getting version:', 'gone')
  })
})

describe('checking for updates', () => {
  it('offers a newer version and keeps offering it after a later check finds nothing', async () => {
    let answer: Update | null = offered
    const u = updaterIn('en', fakeHost({ checkUpdate: async () => answer }).host)
    expect(await u.checkForUpdates()).toEqual(offered)
    expect([u.updateAvailable.value, u.updateVersion.value, u.updateSuccess.value, u.updateError.value]).toEqual([true, '1.25.0', null, null])
    answer = null
    expect(await u.checkForUpdates()).toBeNull()
    expect(u.updateAvailable.value).toBe(true)
    expect(u.updateSuccess.value).toBe('No update available')
  })

  it.each([
    ['en', null, 'No update available', null],
    ['fr', null, 'Aucune mise à jour disponible', null],
    ['en', 'Failed to check: No updater endpoints were configured', null, 'Updates not configured'],
    ['de', new Error('No updater endpoints'), null, translate('de', 'updatesNotConfigured')],
    ['en', 'Could not reach the update server: Connection refused', null, 'Error: Could not reach the update server: Connection refused'],
    ['en', new Error('boom'), null, 'Error: boom'],
    ['it', 'timeout', null, `${translate('it', 'error')}: timeout`],
  ] as const)('in %s, a check that answers %j shows success %j and error %j', async (locale, failure, success, error) => {
    const u = updaterIn(
      locale as LocaleCode,
      fakeHost({ checkUpdate: async () => (failure === null ? null : Promise.reject(failure)) }).host,
    )
    expect(await u.checkForUpdates()).toBeNull()
    expect(u.updateSuccess.value).toBe(success)
    expect(u.updateError.value).toBe(error)
    expect(u.updateAvailable.value).toBe(false)
    if (failure !== null) expect(errors).toHaveBeenCalledWith('Error checking for updates:', failure)
  })

  it('clears the last texts when it starts', async () => {
    let fail = true
    const u = updaterIn('en', fakeHost({ checkUpdate: async () => (fail ? Promise.reject('down') : null) }).host)
    await u.checkForUpdates()
    expect(u.updateError.value).toBe('Error: down')
    fail = false
    const pending = u.checkForUpdates()
    expect([u.updateError.value, u.updateSuccess.value]).toEqual([null, null])
    await pending
    expect([u.updateError.value, u.updateSuccess.value]).toEqual([null, 'No update available'])
  })
})

describe('downloading and installing', () => {
  it('checks again, reports rising progress, then relaunches', async () => {
    const percents: number[] = []
    let u!: ReturnType<typeof updaterIn>
    const { host, calls } = fakeHost({
      downloadAndInstall: async (update, onEvent) => {
        expect(update.version).toBe('1.25.0')
        expect([u.updateDownloading.value, u.updateProgress.value]).toEqual([true, 0])
        const events: DownloadEvent[] = [
          { event: 'Started', data: { contentLength: 1000 } },
          { event: 'Progress', data: { chunkLength: 300 } },
          { event: 'Progress', data: { chunkLength: 700 } },
          { event: 'Finished' },
        ]
        for (const e of events) {
          onEvent(e)
          percents.push(u.updateProgress.value)
        }
      },
    })
    u = updaterIn('en', host)
    await u.downloadAndInstallUpdate()
    expect(calls).toEqual(['checkUpdate', 'downloadAndInstall', 'relaunch'])
    expect(percents).toEqual([0, 30, 100, 100])
    expect(log.mock.calls.map((c) => c[0])).toEqual([
      'Checking for update...',
      'Update check result:',
      'Starting download...',
      'Download event:', 'Download event:', 'Download event:', 'Download event:',
      'Download finished, relaunching...',
    ])
    expect(log).toHaveBeenCalledWith('Update check result:', offered)
    expect(u.updateError.value).toBeNull()
  })

  it('stops when the second check finds nothing', async () => {
    const { host, calls } = fakeHost({ checkUpdate: async () => null })
    const u = updaterIn('en', host)
    u.updateAvailable.value = true
    await u.downloadAndInstallUpdate()
    expect(calls).toEqual(['checkUpdate'])
    expect(log).toHaveBeenCalledWith('No update found')
    expect([u.updateDownloading.value, u.updateAvailable.value, u.updateError.value]).toEqual([false, true, null])
  })

  it.each([
    ['the second check', { checkUpdate: async () => Promise.reject('feed gone') }, 'feed gone', ['checkUpdate']],
    ['the signature', { downloadAndInstall: async () => Promise.reject("The update's signature is invalid") }, "The update's signature is invalid", ['checkUpdate', 'downloadAndInstall']],
    ['the relaunch', { relaunch: async () => Promise.reject(new Error('cannot start')) }, 'cannot start', ['checkUpdate', 'downloadAndInstall', 'relaunch']],
  ] as const)('a failure of %s shows the French prefix in every language and the install button again', async (_name, overrides, text, steps) => {
    const { host, calls } = fakeHost(overrides as Partial<UpdateHost>)
    const u = updaterIn('de', host)
    await u.downloadAndInstallUpdate()
    expect(calls).toEqual(steps)
    expect(u.updateError.value).toBe(`Erreur téléchargement: ${text}`)
    expect([u.updateDownloading.value, u.updateAvailable.value]).toEqual([false, true])
    expect(errors.mock.calls.at(-1)![0]).toBe('Error downloading update:')
  })

  it('clears the last failure when it starts again', async () => {
    let fail = true
    const { host } = fakeHost({ downloadAndInstall: async () => (fail ? Promise.reject('x') : undefined) })
    const u = updaterIn('en', host)
    await u.downloadAndInstallUpdate()
    expect(u.updateError.value).toBe('Erreur téléchargement: x')
    fail = false
    const pending = u.downloadAndInstallUpdate()
    expect([u.updateError.value, u.updateDownloading.value]).toEqual([null, true])
    await pending
    expect(u.updateError.value).toBeNull()
  })
})

describe('texts after the language changes', () => {
  /** An updater whose language the test switches, like the interface's own. */
  function switchable(host: UpdateHost) {
    const locale = ref<LocaleCode>('en')
    const u = useUpdater({ t: (key: MessageKey) => translate(locale.value, key), host })
    return { u, locale }
  }

  it.each([
    ['nothing offered', async (): Promise<Update | null> => null, 'updateSuccess', 'Aucune mise à jour disponible'],
    ['no feed', async (): Promise<Update | null> => Promise.reject('No updater endpoints were configured'), 'updateError', 'Mises à jour non configurées'],
    ['a failed check', async (): Promise<Update | null> => Promise.reject('Connection refused'), 'updateError', 'Erreur: Connection refused'],
  ] as const)('%s: the text is shown in the new language', async (_name, checkUpdate, which, french) => {
    const { u, locale } = switchable(fakeHost({ checkUpdate }).host)
    await u.checkForUpdates()
    const english = u[which].value
    locale.value = 'fr'
    expect(u[which].value).toBe(french)
    locale.value = 'en'
    expect(u[which].value).toBe(english)
  })

  it('a failed download keeps its prefix, the same in every language', async () => {
    const { u, locale } = switchable(fakeHost({ downloadAndInstall: async () => Promise.reject('x') }).host)
    await u.downloadAndInstallUpdate()
    locale.value = 'fr'
    expect(u.updateError.value).toBe('Erreur téléchargement: x')
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed } from 'vue'
import type { MessageKey } from '../src/i18n'

// The language store reads storage and the web view's language once, when its module loads.
async function loadLocale(stored: string | null, language: string) {
  localStorage.clear()
  if (stored !== null) localStorage.setItem('yarvo-locale', stored)
  Object.defineProperty(navigator, 'language', { configurable: true, get: () => language })
  vi.resetModules()
  const module = await import('../src/composables/useLocale')
  const { dictionaries } = await import('../src/i18n')
  return { ...module.useLocale(), dictionaries }
}

afterEach(() => {
  delete (navigator as unknown as Record<string, unknown>).language
  vi.restoreAllMocks()
  localStorage.clear()
})

describe('useLocale: initial language', () => {
  it.each([
    ['stored choice wins', 'de', 'fr-FR', 'de'],
    ['no choice: Swiss German', null, 'de-CH', 'de'],
    ['no choice: Brazilian Portuguese', null, 'pt-BR', 'pt'],
    ['no choice: bare subtag', null, 'it', 'it'],
    ['no choice: Chinese for Taiwan', null, 'zh-TW', 'en'],
    ['no choice: no language at all', null, '', 'en'],
    ['stored US English with its region is ignored', 'en-US', 'es-MX', 'es'],
    ['stored unknown code is ignored', 'xx', 'fr-CA', 'fr'],
    ['stored empty text is ignored', '', 'zh-CN', 'en'],
  ])('%s', async (_case, stored, language, expected) => {
    const { locale } = await loadLocale(stored, language)
    expect(locale.value).toBe(expected)
    // An ignored stored value stays until the user chooses again.
    expect(localStorage.getItem('yarvo-locale')).toBe(stored)
  })

  it('falls back to the web view language when storage cannot be read', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    const { locale } = await loadLocale(null, 'de-AT')
    expect(locale.value).toBe('de')
  })
})

describe('useLocale: t', () => {
  let t: Awaited<ReturnType<typeof loadLocale>>['t']
  let setLocale: Awaited<ReturnType<typeof loadLocale>>['setLocale']
  let dictionaries: Awaited<ReturnType<typeof loadLocale>>['dictionaries']
  beforeEach(async () => {
    ;({ t, setLocale, dictionaries } = await loadLocale(null, 'en-GB'))
  })

  it.each([
    ['en', 'close', undefined, 'Close'],
    ['fr', 'close', undefined, 'Fermer'],
    ['en', 'quickAccessRestored', { count: '3' }, '3 quick access item(s) restored'],
    ['en', 'photos', { count: 2 }, '2 photo(s)'],
    ['it', 'deselectAll', undefined, 'Deselect all'],
    ['it', 'imagesMoved', { n: '3' }, '3 image(s) moved'],
    ['de', 'nImagesSelected', { n: '12' }, '12 image(s) selected'],
    ['fr', 'sizeSmall', undefined, '< 100 Ko'],
    ['de', 'sizeSmall', undefined, '< 100 KB'],
    ['en', 'noSuchIdentifier', undefined, 'noSuchIdentifier'],
    ['en', 'toString', undefined, 'toString'],
    ['fr', 'constructor', undefined, 'constructor'],
    ['it', '__proto__', undefined, '__proto__'],
    // A placeholder left out stays; a value for an absent placeholder changes nothing.
    ['en', 'photos', undefined, '{count} photo(s)'],
    ['en', 'photos', { n: '4' }, '{count} photo(s)'],
    ['en', 'close', { name: 'x' }, 'Close'],
    // Values are inserted literally, whatever characters they hold.
    ['en', 'confirmDeleteAlbum', { name: 'a$&b$$c$1$`' }, 'Delete album "a$&b$$c$1$`"?'],
    ['fr', 'confirmRemoveQuickAccess', { name: '$$' }, 'Retirer "$$" des accès rapides ?'],
  ] as const)('%s %s %j', (code, key, params, expected) => {
    setLocale(code)
    expect(t(key as MessageKey, params as Record<string, string | number> | undefined)).toBe(expected)
  })

  it('shows the English text when the current text is empty', () => {
    const saved = dictionaries.it.close
    dictionaries.it.close = ''
    try {
      setLocale('it')
      expect(t('close')).toBe('Close')
    } finally {
      dictionaries.it.close = saved
    }
  })
})

describe('useLocale: changing the language', () => {
  it('stores the code and recomputes every text at once', async () => {
    const { t, locale, setLocale } = await loadLocale(null, 'en-US')
    const title = computed(() => t('settings'))
    expect(title.value).toBe('Settings')

    setLocale('fr')
    expect(title.value).toBe('Paramètres')
    expect(localStorage.getItem('yarvo-locale')).toBe('fr')

    locale.value = 'de'
    expect(title.value).toBe('Einstellungen')
    expect(localStorage.getItem('yarvo-locale')).toBe('de')
  })

  it('still switches when storage refuses the write', async () => {
    const { t, setLocale } = await loadLocale(null, 'en-US')
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    expect(() => setLocale('pt')).not.toThrow()
    expect(t('close')).toBe('Fechar')
  })

  it('every caller shares the one language', async () => {
    const first = await loadLocale(null, 'en-US')
    const module = await import('../src/composables/useLocale')
    module.useLocale().setLocale('es')
    expect(first.locale.value).toBe('es')
    expect(first.t('close')).toBe('Cerrar')
  })
})

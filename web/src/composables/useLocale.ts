import { computed, ref } from 'vue'
import { dictionaries, LOCALES, type LocaleCode, type MessageKey } from '../i18n'
import { readChoice, writeStored } from '../lib/storage'

const LOCALE_KEY = 'yarvo-locale'

function isLocale(value: unknown): value is LocaleCode {
  return typeof value === 'string' && (LOCALES as readonly string[]).includes(value)
}

/** The stored language, else the browser's primary language when it is one of ours, else English. */
function initialLocale(): LocaleCode {
  const language = typeof navigator !== 'undefined' ? navigator.language || '' : ''
  const primary = language.split('-')[0].toLowerCase()
  return readChoice(LOCALE_KEY, LOCALES, isLocale(primary) ? primary : 'en')
}

const current = ref<LocaleCode>(initialLocale())

const locale = computed<LocaleCode>({
  get: () => current.value,
  set: (code) => {
    current.value = code
    writeStored(LOCALE_KEY, code)
  },
})

function setLocale(code: LocaleCode) {
  locale.value = code
}

// Own entries only: an identifier such as "toString" or "__proto__" must not
// reach the object's prototype.
function lookup(code: LocaleCode, key: string): string {
  const dictionary = dictionaries[code]
  if (!dictionary || !Object.prototype.hasOwnProperty.call(dictionary, key)) return ''
  const text = dictionary[key as MessageKey]
  return typeof text === 'string' ? text : ''
}

export function translate(
  code: LocaleCode,
  key: string,
  params?: Record<string, string | number>,
): string {
  let text = lookup(code, key) || lookup('en', key) || key
  if (params) {
    for (const [name, value] of Object.entries(params)) {
      // split/join: the value is inserted literally ("$&" and "$$" stay as they are).
      text = text.split(`{${name}}`).join(String(value))
    }
  }
  return text
}

/** The interface's text of a key, with its parameters put in. */
export type Translate = (key: MessageKey, params?: Record<string, string | number>) => string

function t(key: MessageKey, params?: Record<string, string | number>): string {
  return translate(current.value, key, params)
}

export function useLocale() {
  return { t, locale, setLocale }
}

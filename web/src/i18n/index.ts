// The interface dictionaries: language code -> identifier -> text.
export type Dictionary = Record<string, string>
export const LOCALES = ['fr', 'en', 'it', 'es', 'de', 'pt'] as const
export type LocaleCode = (typeof LOCALES)[number]

export const dictionaries: Record<LocaleCode, Dictionary> = {
  fr: {},
  en: {},
  it: {},
  es: {},
  de: {},
  pt: {},
}

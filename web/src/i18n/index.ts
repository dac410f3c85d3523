// The interface dictionaries: language code -> identifier -> text.
// French and English hold every identifier; the other four lack the selection
// and move texts, which `t` then shows in English.
import { fr } from './fr'
import { en } from './en'
import { it } from './it'
import { es } from './es'
import { de } from './de'
import { pt } from './pt'
import type { Dictionary } from './types'

export type { Dictionary, MessageKey } from './types'
export const LOCALES = ['fr', 'en', 'it', 'es', 'de', 'pt'] as const
export type LocaleCode = (typeof LOCALES)[number]

export const dictionaries: Record<LocaleCode, Dictionary> = { fr, en, it, es, de, pt }

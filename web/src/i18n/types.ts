// The dictionaries' types: the identifiers are the English dictionary's, which holds them all.
import type { en } from './en'

export type MessageKey = keyof typeof en
/** One language's texts; a missing identifier shows in English. */
export type Dictionary = Partial<Record<MessageKey, string>>

// The page's preferences in local storage: one "yarvo-" key per value, read once, rewritten whole.
// A value that cannot be read counts as the default; storage that is unavailable is ignored.

export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    /* storage unavailable: the value lives in memory only */
  }
}

/**
 * A switch stored as "true" or "false". With the default true, only "false" turns it off; with
 * the default false, only "true" turns it on.
 */
export function readFlag(key: string, defaultValue: boolean): boolean {
  const text = readStored(key)
  return defaultValue ? text !== 'false' : text === 'true'
}

export function writeFlag(key: string, value: boolean): void {
  writeStored(key, value ? 'true' : 'false')
}

/** A whole number stored in decimal (a fraction is rounded); the default when missing or not a number. */
export function readInteger(key: string, defaultValue: number): number {
  const text = readStored(key)
  if (text === null || !/^\s*-?\d+(\.\d+)?\s*$/.test(text)) return defaultValue
  const value = Math.round(Number(text))
  return Number.isFinite(value) ? value : defaultValue
}

/** One of a fixed set of texts; the default for anything else. */
export function readChoice<T extends string>(key: string, choices: readonly T[], defaultValue: T): T {
  const text = readStored(key)
  return text !== null && (choices as readonly string[]).includes(text) ? (text as T) : defaultValue
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value))
}

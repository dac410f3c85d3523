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

/** true only when the key holds "true". */
export function readFlagOn(key: string): boolean {
  return readStored(key) === 'true'
}

/** false only when the key holds "false". */
export function readFlagOff(key: string): boolean {
  return readStored(key) !== 'false'
}

/** A whole number of pixels stored in decimal; the fallback when it is missing or not a number. */
export function readInteger(key: string, fallback: number): number {
  const text = readStored(key)
  if (text === null || !/^\s*-?\d+(\.\d+)?\s*$/.test(text)) return fallback
  const value = Math.round(Number(text))
  return Number.isFinite(value) ? value : fallback
}

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value))
}

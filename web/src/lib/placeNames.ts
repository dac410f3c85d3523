// Place names from the reverse-geocoding service: the request, the name taken from its answer, and
// the cache of names by position (about 11 m: four decimals).

export const GEOCODING_USER_AGENT = 'YarvoViewer/1.9.0'
export const DEFAULT_GEOCODING_SERVICE = 'https://nominatim.openstreetmap.org'

/** The cache key of a position: both numbers with exactly four decimals, e.g. "48.8582,2.2945". */
export function geocodingKey(lat: number, lon: number): string {
  return `${lat.toFixed(4)},${lon.toFixed(4)}`
}

/**
 * The service's origin from its setting: a bare host ("nominatim.openstreetmap.org") is reached over
 * HTTPS; a setting with a scheme ("http://127.0.0.1:8080") is taken as written. No trailing slash.
 */
export function serviceOrigin(setting: string): string {
  const text = setting.trim().replace(/\/+$/, '')
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`
}

/** The lookup's address; the numbers in full (the shortest text that reads back the same). */
export function reverseGeocodingUrl(service: string, lat: number, lon: number): string {
  return `${serviceOrigin(service)}/reverse?lat=${String(lat)}&lon=${String(lon)}&format=json&zoom=10`
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/**
 * The name in an answer: the first of city, town, village, county and state, then ", " and the
 * country; either part alone when the other is missing; null when the answer names neither.
 */
export function placeNameOf(answer: unknown): string | null {
  const address =
    answer !== null && typeof answer === 'object' && 'address' in answer
      ? (answer as { address: unknown }).address
      : null
  if (address === null || typeof address !== 'object') return null
  const fields = address as Record<string, unknown>
  const place = ['city', 'town', 'village', 'county', 'state'].map((k) => nonEmptyText(fields[k])).find((v) => v) ?? null
  const country = nonEmptyText(fields.country)
  if (place && country) return `${place}, ${country}`
  return place ?? country
}

/** The stored cache: a JSON list of [key, name] pairs; anything else reads as an empty cache. */
export function parseGeocodingCache(text: string | null): Map<string, string> {
  if (text === null) return new Map()
  try {
    const list: unknown = JSON.parse(text)
    if (!Array.isArray(list)) return new Map()
    const isPair = (entry: unknown): entry is [string, string] =>
      Array.isArray(entry) && entry.length === 2 && typeof entry[0] === 'string' && typeof entry[1] === 'string'
    return list.every(isPair) ? new Map(list) : new Map()
  } catch {
    return new Map()
  }
}

export function serializeGeocodingCache(cache: ReadonlyMap<string, string>): string {
  return JSON.stringify([...cache.entries()])
}

// Stored forms of the ratings and the albums, and the re-keying of both when files move.
// Reading is tolerant: a stored value of the wrong shape loses only its malformed entries.

export interface Album {
  id: string
  name: string
  images: string[]
  createdAt: number
}

/** A file that now lives under another path. */
export interface PathMove {
  source: string
  destination: string
}

export function isRating(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 5
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

/** The ratings map from its stored text: pairs of a path and a rating 1 to 5, in stored order. */
export function parseRatings(text: string | null): Map<string, number> {
  const map = new Map<string, number>()
  const value = parseJson(text)
  if (!Array.isArray(value)) return map
  for (const entry of value) {
    if (Array.isArray(entry) && typeof entry[0] === 'string' && isRating(entry[1])) {
      map.set(entry[0], entry[1])
    }
  }
  return map
}

export function serializeRatings(map: ReadonlyMap<string, number>): string {
  return JSON.stringify([...map])
}

/** The albums from their stored text; an album needs a text id and name and a list of images. */
export function parseAlbums(text: string | null): Album[] {
  const value = parseJson(text)
  if (!Array.isArray(value)) return []
  const albums: Album[] = []
  for (const raw of value) {
    if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) continue
    const record = raw as Record<string, unknown>
    if (typeof record.id !== 'string' || typeof record.name !== 'string' || !Array.isArray(record.images)) {
      continue
    }
    const images = [...new Set(record.images.filter((p): p is string => typeof p === 'string'))]
    const createdAt = typeof record.createdAt === 'number' && Number.isFinite(record.createdAt) ? record.createdAt : 0
    albums.push({ id: record.id, name: record.name, images, createdAt })
  }
  return albums
}

/** The stored form: the records in list order, their keys in a fixed order. */
export function serializeAlbums(albums: readonly Album[]): string {
  return JSON.stringify(
    albums.map(({ id, name, images, createdAt }) => ({ id, name, images, createdAt })),
  )
}

function movesBySource(moves: readonly PathMove[]): Map<string, string> {
  const bySource = new Map<string, string>()
  for (const { source, destination } of moves) if (source !== destination) bySource.set(source, destination)
  return bySource
}

/**
 * The ratings after files moved: each moved file's entry takes its new path in the same place of
 * the order, and a destination path carries the moved file's rating or none. Null when nothing
 * changes.
 */
export function rekeyRatings(
  map: ReadonlyMap<string, number>,
  moves: readonly PathMove[],
): Map<string, number> | null {
  const bySource = movesBySource(moves)
  const destinations = new Set(bySource.values())
  let changed = false
  const next = new Map<string, number>()
  for (const [path, rating] of map) {
    const moved = bySource.get(path)
    if (moved !== undefined) {
      next.set(moved, rating)
      changed = true
    } else if (destinations.has(path)) {
      changed = true
    } else {
      next.set(path, rating)
    }
  }
  return changed ? next : null
}

/** The album's images after files moved, by the same rule; null when nothing changes. */
export function rekeyImages(images: readonly string[], moves: readonly PathMove[]): string[] | null {
  const bySource = movesBySource(moves)
  const destinations = new Set(bySource.values())
  let changed = false
  const next = new Set<string>()
  for (const path of images) {
    const moved = bySource.get(path)
    if (moved !== undefined) changed = true
    else if (destinations.has(path)) {
      changed = true
      continue
    }
    next.add(moved ?? path)
  }
  return changed ? [...next] : null
}

/** A random UUID in its 36-character canonical form. */
export function newAlbumId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  bytes[6] = (bytes[6] & 0x0f) | 0x40
  bytes[8] = (bytes[8] & 0x3f) | 0x80
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

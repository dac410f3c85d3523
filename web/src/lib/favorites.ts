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

/** The album a stored record describes: it needs a text id and name and a list of images (text
 * paths, each once); a creation time that is not a number reads as 0. Null for a record the page
 * cannot use. */
function albumOf(record: unknown): Album | null {
  if (typeof record !== 'object' || record === null || Array.isArray(record)) return null
  const fields = record as Record<string, unknown>
  if (typeof fields.id !== 'string' || typeof fields.name !== 'string' || !Array.isArray(fields.images)) return null
  const images = [...new Set(fields.images.filter((p): p is string => typeof p === 'string'))]
  const createdAt = typeof fields.createdAt === 'number' && Number.isFinite(fields.createdAt) ? fields.createdAt : 0
  return { id: fields.id, name: fields.name, images, createdAt }
}

/** The stored records as they are: the stored list, or none when the text is not a JSON list. */
export function readAlbumRecords(text: string | null): unknown[] {
  const value = parseJson(text)
  return Array.isArray(value) ? value : []
}

/** The albums the page can use, from their stored text, in stored order. */
export function parseAlbums(text: string | null): Album[] {
  return readAlbumRecords(text).flatMap((record) => albumOf(record) ?? [])
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((p, i) => p === b[i])

/**
 * The records to store for the albums, written over the records stored before: a record the page
 * cannot use stays as it was, in its place; an album read from a record keeps that record's place,
 * its other fields and whatever of its own fields the page did not change (a creation time that
 * is not a number, paths that are not texts); a deleted album's record goes; new albums follow in
 * list order, their keys in a fixed order.
 */
export function albumRecords(albums: readonly Album[], stored: readonly unknown[] = []): unknown[] {
  const waiting = new Map<string, Album[]>()
  for (const album of albums) waiting.set(album.id, [...(waiting.get(album.id) ?? []), album])
  const written = new Set<Album>()
  const records: unknown[] = []
  for (const record of stored) {
    const read = albumOf(record)
    if (!read) {
      records.push(record)
      continue
    }
    const album = waiting.get(read.id)?.shift()
    if (!album) continue
    written.add(album)
    const { id: _id, name: _name, images, createdAt, ...rest } = record as Record<string, unknown>
    records.push({
      id: album.id,
      name: album.name,
      images: sameList(album.images, read.images) ? images : album.images,
      createdAt: album.createdAt === read.createdAt ? createdAt : album.createdAt,
      ...rest,
    })
  }
  for (const album of albums) {
    if (written.has(album)) continue
    const { id, name, images, createdAt } = album
    records.push({ id, name, images, createdAt })
  }
  return records
}

/** The stored form of albums made by the page: the records in list order, their keys in a fixed order. */
export function serializeAlbums(albums: readonly Album[]): string {
  return JSON.stringify(albumRecords(albums))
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

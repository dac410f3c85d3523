// Folder listings read through the core, kept per normalised folder path; the folder browser and
// the folder tree share them, so a folder is read once until one of them asks for a fresh read.
import { fileExists, readDirectory, type DirEntryInfo } from '../bridge/commands'
import { normalizeFolder } from '../lib/folderPaths'

export type PathKind = 'folder' | 'other' | 'missing'

export function useFolderListings() {
  const cache = new Map<string, DirEntryInfo[]>()
  // Reads on their way, so that the tree and the browser asking for one folder at once share a
  // single request.
  const reading = new Map<string, Promise<DirEntryInfo[]>>()

  /** A folder's listing through the cache (`force` reads it again and replaces the cached one). */
  async function read(path: string, force = false): Promise<DirEntryInfo[]> {
    const key = normalizeFolder(path)
    if (!force) {
      const cached = cache.get(key)
      if (cached) return cached
      const pending = reading.get(key)
      if (pending) return pending
    }
    const request = readDirectory(key)
    reading.set(key, request)
    try {
      const listing = await request
      // A forced read that started later owns the entry: an older answer does not replace it.
      if (reading.get(key) === request) cache.set(key, listing)
      return listing
    } finally {
      if (reading.get(key) === request) reading.delete(key)
    }
  }

  /** Drops a folder's cached listing, so that its next read asks the core. */
  function forget(path: string): void {
    const key = normalizeFolder(path)
    cache.delete(key)
    reading.delete(key)
  }

  /**
   * What a path names: a folder that could be listed (its listing is cached then), something else
   * that exists (a file, or a folder that cannot be read), or nothing at all.
   */
  async function kindOf(path: string): Promise<PathKind> {
    try {
      await read(path)
      return 'folder'
    } catch {
      /* not a folder we can list: find out whether anything is there */
    }
    try {
      return (await fileExists(path)) ? 'other' : 'missing'
    } catch {
      return 'other'
    }
  }

  return { read, forget, kindOf }
}

export type FolderListings = ReturnType<typeof useFolderListings>

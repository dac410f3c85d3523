// The cache folder that the page shares with the core's thumbnail writer: HEIC renditions and
// thumbnails, each checked against its source before use. A file made in the page carries its
// source's size and modification time (a stamp); the core's thumbnails are checked by age (the
// core's writer does it for the thumbnail pass).
import { generateThumbnails } from '../bridge/commands'
import * as host from '../bridge/services'
import { CACHE_SUBFOLDER, THUMBNAIL_SIZE, renditionName, thumbnailName } from '../lib/imageNames'
import { addStamp, readStamp, sameStamp, type SourceStamp } from '../lib/jpegStamp'

/** Size and modification time of a file, or null when they cannot be learnt. */
export async function statOf(path: string): Promise<SourceStamp | null> {
  try {
    const info = await host.stat(path)
    return info && Number.isFinite(info.size) && Number.isFinite(info.mtimeMs)
      ? { size: info.size, mtimeMs: info.mtimeMs }
      : null
  } catch {
    return null
  }
}

export function useCacheFiles() {
  let cacheDir: string | null = null

  const renditionPath = (path: string) => `${cacheDir}/${renditionName(path)}`
  const thumbnailPath = (path: string) => `${cacheDir}/${thumbnailName(path)}`

  /** Start-up: finds the cache folder and creates it when missing; it stays unset on failure. */
  async function initCacheDir(): Promise<void> {
    if (cacheDir) return
    try {
      const base = await host.standardFolder('cache')
      cacheDir = `${base.replace(/\/$/, '')}/${CACHE_SUBFOLDER}`
      if (!(await host.exists(cacheDir))) await host.mkdir(cacheDir, { recursive: true })
    } catch (error) {
      console.error('Error initializing cache directory:', error)
    }
  }

  /**
   * Whether a cache file still belongs to its source: a stamped file must carry the source's size
   * and time; an unstamped one (the core's thumbnails) must not be older than the source. When the
   * source cannot be examined, the cache file is taken as it is. `source` is the source's stamp
   * when the caller has already read it.
   */
  async function isFresh(
    sourcePath: string,
    cacheFile: string,
    bytes: Uint8Array,
    source?: SourceStamp | null,
  ): Promise<boolean> {
    const current = source === undefined ? await statOf(sourcePath) : source
    if (!current) return true
    const stamp = readStamp(bytes)
    if (stamp) return sameStamp(stamp, current)
    const cached = await statOf(cacheFile)
    return !cached || cached.mtimeMs >= current.mtimeMs
  }

  /** A cache file when it exists and still belongs to its source, else null. */
  async function readCacheFile(
    sourcePath: string,
    file: string,
    errorText: string,
    source?: SourceStamp | null,
  ): Promise<Blob | null> {
    try {
      if (!(await host.exists(file))) return null
      const bytes = await host.readFile(file)
      if (!(await isFresh(sourcePath, file, bytes, source))) return null
      return new Blob([bytes as BlobPart], { type: 'image/jpeg' })
    } catch (error) {
      console.error(errorText, error)
      return null
    }
  }

  async function writeCacheFile(file: string, blob: Blob, stamp: SourceStamp | null, errorText: string) {
    try {
      let bytes: Uint8Array = new Uint8Array(await blob.arrayBuffer())
      if (stamp) bytes = addStamp(bytes, stamp)
      await host.writeFile(file, bytes)
    } catch (error) {
      console.error(errorText, error)
    }
  }

  /** The HEIC rendition of a source; `source` is the source's stamp when already known. */
  async function readRendition(path: string, source?: SourceStamp | null): Promise<Blob | null> {
    if (!cacheDir) return null
    return readCacheFile(path, renditionPath(path), 'Error reading cached HEIC:', source)
  }

  async function saveRendition(path: string, jpeg: Blob, stamp: SourceStamp | null = null): Promise<void> {
    if (!cacheDir) return
    await writeCacheFile(renditionPath(path), jpeg, stamp, 'Error saving cached HEIC:')
  }

  /** A thumbnail made in the page; `source` is the source's stamp when already known. */
  async function readThumbnail(path: string, source?: SourceStamp | null): Promise<Blob | null> {
    if (!cacheDir) return null
    return readCacheFile(path, thumbnailPath(path), 'Error reading cached thumbnail:', source)
  }

  /**
   * A thumbnail as the core's writer left it, read with one request: the writer has already made
   * it again when it was older than its image. Null when there is none.
   */
  async function readCoreThumbnail(path: string): Promise<Blob | null> {
    if (!cacheDir) return null
    try {
      return new Blob([(await host.readFile(thumbnailPath(path))) as BlobPart], { type: 'image/jpeg' })
    } catch {
      return null
    }
  }

  async function saveThumbnail(path: string, thumbnail: Blob, stamp: SourceStamp | null): Promise<void> {
    if (!cacheDir) return
    await writeCacheFile(thumbnailPath(path), thumbnail, stamp, 'Error saving cached thumbnail:')
  }

  async function removeThumbnail(path: string): Promise<void> {
    const file = thumbnailPath(path)
    try {
      if (await host.exists(file)) await host.remove(file)
    } catch (error) {
      console.error('Error removing cached thumbnail:', error)
    }
  }

  /** Asks the core to write the thumbnails of plain images into the cache folder. */
  async function requestCoreThumbnails(paths: string[]): Promise<void> {
    if (!cacheDir) return
    await generateThumbnails(paths, cacheDir, THUMBNAIL_SIZE)
  }

  return {
    initCacheDir,
    renditionPath,
    thumbnailPath,
    readRendition,
    saveRendition,
    readThumbnail,
    readCoreThumbnail,
    saveThumbnail,
    removeThumbnail,
    requestCoreThumbnails,
    get cacheDir() {
      return cacheDir
    },
  }
}

export type CacheFiles = ReturnType<typeof useCacheFiles>

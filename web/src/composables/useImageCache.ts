// The page's image loader: turns an image path into an object URL the page can show, and keeps the
// thumbnails of the current list. Every image byte arrives through read_file_bytes; thumbnails and
// HEIC renditions live in the cache folder that the core's thumbnail writer shares.
import { ref, type Ref } from 'vue'
import ExifReader from 'exifreader'
import { invoke } from '../bridge'
import * as host from '../bridge/services'
import { convertHeicToJpeg } from '../workers/heicConverter'
import { makeThumbnailBlob } from './imageCanvas'
import {
  HEIC_EXTENSIONS,
  HEIC_QUALITY,
  RAW_EXTENSIONS,
  THUMBNAIL_SIZE,
  imageKind,
  renditionName,
  thumbnailName,
  type ImageKind,
} from './imageNames'
import { addStamp, readStamp, sameStamp, type SourceStamp } from './jpegStamp'

export type ExifTags = Record<string, unknown>

export interface ImageCacheOptions {
  /** The folder's whole image list (not the filtered one). */
  images: Ref<readonly { path: string }[]>
  currentImageSrc: Ref<string | null>
  fileSize: Ref<number>
  exifData: Ref<ExifTags>
  resetView: () => void
  resolveGpsLocation: () => void
  heicExtensions?: readonly string[]
  rawExtensions?: readonly string[]
}

/** Dictionary keys of the messages shown in place of a picture that cannot be shown. */
export const LOAD_ERRORS = {
  heic: 'heicConversionFailed',
  rawPreview: 'rawPreviewMissing',
  read: 'imageLoadFailed',
} as const

export const PASS_WAIT_MS = 50
/** Thumbnails a pass reads ahead of the one it stores next. */
export const PASS_READ_AHEAD = 4

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer)
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength)
  throw new Error('read_file_bytes answered no bytes')
}

function exactBuffer(bytes: Uint8Array): ArrayBuffer {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer as ArrayBuffer
  return bytes.slice().buffer as ArrayBuffer
}

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text)
  const out = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i)
  return out
}

function previewBytes(value: unknown): Uint8Array | null {
  if (!value) return null
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) {
    const bytes = toBytes(value)
    return bytes.length > 0 ? bytes : null
  }
  if (Array.isArray(value) && value.length > 0 && value.every((v) => typeof v === 'number')) {
    return Uint8Array.from(value as number[])
  }
  return null
}

/** The JPEG preview embedded in a RAW file's grouped metadata, or null. */
export function rawPreview(expanded: any): Uint8Array | null {
  const fromThumbnail = previewBytes(expanded?.Thumbnail?.image)
  if (fromThumbnail) return fromThumbnail
  const makerNote = expanded?.exif?.MakerNote ?? expanded?.makerNotes
  const preview = makerNote?.PreviewImage ?? makerNote?.previewImage
  const fromMakerNote = previewBytes(preview?.image ?? preview?.value ?? preview)
  if (fromMakerNote) return fromMakerNote
  const base64 = expanded?.Thumbnail?.base64
  if (typeof base64 === 'string' && base64.length > 0) return base64ToBytes(base64)
  return null
}

export function useImageCache(options: ImageCacheOptions) {
  const { images, currentImageSrc, fileSize, exifData } = options
  const heicExtensions = options.heicExtensions ?? HEIC_EXTENSIONS
  const rawExtensions = options.rawExtensions ?? RAW_EXTENSIONS

  let cacheDir: string | null = null
  const thumbnails = ref<Record<string, string>>({})
  let thumbnailGeneration = 0
  const priorityLoadActive = ref(false)
  let priorityLoads = 0
  /** Dictionary key of the message shown instead of the current picture, or null. */
  const imageLoadError = ref<string | null>(null)
  /** The path whose picture, size and metadata are shown (set with them). */
  const loadedPath = ref<string | null>(null)
  let loadToken = 0

  const kindOf = (path: string): ImageKind => imageKind(path, heicExtensions, rawExtensions)
  const getCachePath = (path: string) => `${cacheDir}/${renditionName(path)}`
  const getThumbnailCachePath = (path: string) => `${cacheDir}/${thumbnailName(path)}`

  async function initCacheDir(): Promise<void> {
    if (cacheDir) return
    try {
      const base = await host.standardFolder('cache')
      cacheDir = `${base.replace(/\/$/, '')}/com.yarvo.viewer/heic-cache`
      if (!(await host.exists(cacheDir))) await host.mkdir(cacheDir, { recursive: true })
    } catch (error) {
      console.error('Error initializing cache directory:', error)
    }
  }

  async function readImageBytes(path: string): Promise<Uint8Array> {
    return toBytes(await invoke('read_file_bytes', { path }))
  }

  /** Size and modification time of a file, or null when they cannot be learnt. */
  async function statOf(path: string): Promise<SourceStamp | null> {
    try {
      const info = await host.stat(path)
      return info && Number.isFinite(info.size) && Number.isFinite(info.mtimeMs)
        ? { size: info.size, mtimeMs: info.mtimeMs }
        : null
    } catch {
      return null
    }
  }

  /**
   * Whether a cache file still belongs to its source: a stamped file must carry the source's size
   * and time; an unstamped one (the core's thumbnails) must not be older than the source. When the
   * source cannot be examined, the cache file is taken as it is.
   */
  async function isFresh(source: string, cacheFile: string, bytes: Uint8Array): Promise<boolean> {
    const current = await statOf(source)
    if (!current) return true
    const stamp = readStamp(bytes)
    if (stamp) return sameStamp(stamp, current)
    const cached = await statOf(cacheFile)
    return !cached || cached.mtimeMs >= current.mtimeMs
  }

  /** Bytes of a cache file when it exists and still belongs to its source, else null. */
  async function readCacheFile(source: string, file: string, errorText: string): Promise<Blob | null> {
    try {
      if (!(await host.exists(file))) return null
      const bytes = await host.readFile(file)
      if (!(await isFresh(source, file, bytes))) return null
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

  async function readCachedHeic(path: string): Promise<Blob | null> {
    if (!cacheDir) return null
    return readCacheFile(path, getCachePath(path), 'Error reading cached HEIC:')
  }

  async function getCachedHeic(path: string): Promise<string | null> {
    const blob = await readCachedHeic(path)
    return blob ? URL.createObjectURL(blob) : null
  }

  async function saveCachedHeic(path: string, jpeg: Blob, stamp: SourceStamp | null = null) {
    if (!cacheDir) return
    await writeCacheFile(getCachePath(path), jpeg, stamp, 'Error saving cached HEIC:')
  }

  async function readCachedThumbnail(path: string): Promise<Blob | null> {
    if (!cacheDir) return null
    return readCacheFile(path, getThumbnailCachePath(path), 'Error reading cached thumbnail:')
  }

  async function saveCachedThumbnail(path: string, thumbnail: Blob, stamp: SourceStamp | null) {
    if (!cacheDir) return
    await writeCacheFile(getThumbnailCachePath(path), thumbnail, stamp, 'Error saving cached thumbnail:')
  }

  /** Stores a thumbnail URL for a path; the URL it replaces is released. */
  function setThumbnail(path: string, url: string) {
    const old = thumbnails.value[path]
    if (old && old !== url) URL.revokeObjectURL(old)
    thumbnails.value[path] = url
  }

  async function removeThumbnailFile(path: string) {
    const file = getThumbnailCachePath(path)
    try {
      if (await host.exists(file)) await host.remove(file)
    } catch (error) {
      console.error('Error removing cached thumbnail:', error)
    }
  }

  async function requestCoreThumbnails(paths: string[]) {
    await invoke('generate_thumbnails', { paths, cacheDir, thumbnailSize: THUMBNAIL_SIZE })
  }

  async function generateThumbnailsBatch(paths: string[]) {
    if (!cacheDir) return
    const plain = paths.filter((p) => kindOf(p) === 'plain')
    if (plain.length === 0) return
    try {
      await requestCoreThumbnails(plain)
    } catch (error) {
      console.error('Error batch generating thumbnails:', error)
    }
  }

  async function thumbnailFrom(path: string, source: Blob, stamp: SourceStamp | null): Promise<string> {
    const thumbnail = await makeThumbnailBlob(source)
    await saveCachedThumbnail(path, thumbnail, stamp)
    return URL.createObjectURL(thumbnail)
  }

  async function loadThumbnail(path: string): Promise<string | null> {
    try {
      const cached = await readCachedThumbnail(path)
      if (cached) return URL.createObjectURL(cached)
      const kind = kindOf(path)
      if (kind === 'plain') {
        // A thumbnail older than its image: the core reuses any file it finds, so remove it first.
        if (!cacheDir || !(await host.exists(getThumbnailCachePath(path)))) return null
        await removeThumbnailFile(path)
        await requestCoreThumbnails([path]).catch(() => undefined)
        const fresh = await readCachedThumbnail(path)
        return fresh ? URL.createObjectURL(fresh) : null
      }
      const stamp = await statOf(path)
      if (kind === 'raw') {
        const bytes = await readImageBytes(path)
        const preview = rawPreview(ExifReader.load(exactBuffer(bytes), { expanded: true }))
        if (!preview) return null
        return await thumbnailFrom(path, new Blob([preview as BlobPart], { type: 'image/jpeg' }), stamp)
      }
      let jpeg = await readCachedHeic(path)
      if (!jpeg) {
        const bytes = await readImageBytes(path)
        jpeg = await convertHeicToJpeg(new Blob([bytes as BlobPart]), HEIC_QUALITY)
        void saveCachedHeic(path, jpeg, stamp)
      }
      return await thumbnailFrom(path, jpeg, stamp)
    } catch {
      return null
    }
  }

  async function generateAndCacheThumbnail(path: string, jpeg: Blob, stamp: SourceStamp | null = null) {
    try {
      const cached = await readCachedThumbnail(path)
      if (cached) {
        setThumbnail(path, URL.createObjectURL(cached))
        return
      }
      setThumbnail(path, await thumbnailFrom(path, jpeg, stamp))
    } catch (error) {
      console.error('Error generating thumbnail:', error)
    }
  }

  async function loadThumbnails(): Promise<void> {
    for (const url of Object.values(thumbnails.value)) URL.revokeObjectURL(url)
    thumbnails.value = {}
    const generation = ++thumbnailGeneration
    const current = () => thumbnailGeneration === generation
    const paths = images.value.map((image) => image.path)
    await generateThumbnailsBatch(paths)
    // A few thumbnails are read ahead, so that the host's answers overlap; they are stored one
    // at a time in list order. None is started while a navigation load runs.
    const inFlight = new Map<number, Promise<string | null>>()
    let started = 0
    const startAhead = (from: number) => {
      while (started < paths.length && started < from + PASS_READ_AHEAD && !priorityLoadActive.value) {
        inFlight.set(started, loadThumbnail(paths[started]))
        started++
      }
    }
    const dropInFlight = async () => {
      const rest = [...inFlight.values()]
      inFlight.clear()
      for (const url of await Promise.all(rest)) if (url) URL.revokeObjectURL(url)
    }
    for (let i = 0; i < paths.length; i++) {
      if (!current()) return dropInFlight()
      while (priorityLoadActive.value && !inFlight.has(i)) {
        await sleep(PASS_WAIT_MS)
        if (!current()) return dropInFlight()
      }
      startAhead(i)
      const pending = inFlight.get(i) ?? loadThumbnail(paths[i])
      inFlight.delete(i)
      started = Math.max(started, i + 1)
      const url = await pending
      if (!url) continue
      if (current()) setThumbnail(paths[i], url)
      else URL.revokeObjectURL(url)
    }
  }

  interface Shown {
    size: number
    tags: ExifTags | null
    /** undefined: the picture stays; null: no picture; else the bytes to show. */
    picture?: Blob | null
    error?: string | null
  }

  /**
   * Puts the result of a load on screen when no newer load has started since; picture, size and
   * metadata are set together so that they always describe the same file.
   */
  function show(token: number, path: string, result: Shown): boolean {
    if (token !== loadToken) return false
    fileSize.value = result.size
    exifData.value = result.tags ?? {}
    if (result.picture !== undefined) {
      if (currentImageSrc.value) URL.revokeObjectURL(currentImageSrc.value)
      currentImageSrc.value = result.picture ? URL.createObjectURL(result.picture) : null
      imageLoadError.value = result.error ?? null
      loadedPath.value = path
      options.resetView()
    }
    if (result.tags) options.resolveGpsLocation()
    return true
  }

  function readTags(buffer: ArrayBuffer): ExifTags | null {
    try {
      return ExifReader.load(buffer) as ExifTags
    } catch {
      return null
    }
  }

  async function loadImage(path: string): Promise<void> {
    const token = ++loadToken
    try {
      const kind = kindOf(path)
      if (kind === 'raw') {
        const bytes = await readImageBytes(path)
        const buffer = exactBuffer(bytes)
        let tags: ExifTags
        let preview: Uint8Array | null
        try {
          tags = ExifReader.load(buffer) as ExifTags
          preview = rawPreview(ExifReader.load(buffer, { expanded: true }))
        } catch (error) {
          console.error('Error extracting RAW preview:', error)
          show(token, path, { size: bytes.length, tags: null, picture: null, error: LOAD_ERRORS.rawPreview })
          return
        }
        const picture = preview ? new Blob([preview as BlobPart], { type: 'image/jpeg' }) : null
        show(token, path, { size: bytes.length, tags, picture, error: preview ? null : LOAD_ERRORS.rawPreview })
        return
      }

      const stamp = kind === 'heic' ? await statOf(path) : null
      const rendition = kind === 'heic' ? await readCachedHeic(path) : null
      if (token !== loadToken) return
      const bytes = await readImageBytes(path)
      if (token !== loadToken) return
      const tags = readTags(exactBuffer(bytes))
      if (rendition) {
        show(token, path, { size: bytes.length, tags, picture: rendition })
        return
      }
      let picture: Blob = new Blob([bytes as BlobPart])
      let error: string | null = null
      if (kind === 'heic') {
        try {
          const jpeg = await convertHeicToJpeg(picture, HEIC_QUALITY)
          picture = jpeg
          void saveCachedHeic(path, jpeg, stamp)
          void generateAndCacheThumbnail(path, jpeg, stamp)
        } catch (conversionError) {
          console.error('Error converting HEIC:', conversionError)
          error = LOAD_ERRORS.heic
        }
      }
      // A HEIC file the web view cannot draw is not handed to it: the viewer shows the message.
      show(token, path, { size: bytes.length, tags, picture: error ? null : picture, error })
    } catch (error) {
      console.error('Error loading image:', error)
      show(token, path, { size: 0, tags: null, picture: null, error: LOAD_ERRORS.read })
    }
  }

  async function loadImageWithPriority(path: string): Promise<void> {
    priorityLoads++
    priorityLoadActive.value = true
    try {
      await loadImage(path)
    } finally {
      priorityLoads--
      priorityLoadActive.value = priorityLoads > 0
    }
  }

  async function regenerateThumbnail(path: string): Promise<void> {
    const old = thumbnails.value[path]
    if (old) URL.revokeObjectURL(old)
    if (cacheDir) {
      await removeThumbnailFile(path)
      if (kindOf(path) === 'plain') await requestCoreThumbnails([path]).catch(() => undefined)
    }
    const url = await loadThumbnail(path)
    const next = { ...thumbnails.value }
    delete next[path]
    if (url) next[path] = url
    thumbnails.value = next
  }

  /** Nothing left to show: releases the picture; loads still in flight are dropped. */
  function clearCurrentImage() {
    loadToken++
    if (currentImageSrc.value) URL.revokeObjectURL(currentImageSrc.value)
    currentImageSrc.value = null
    imageLoadError.value = null
    loadedPath.value = null
  }

  /** Releases every URL the loader holds (the page is being torn down). */
  function dispose() {
    loadToken++
    thumbnailGeneration++
    for (const url of Object.values(thumbnails.value)) URL.revokeObjectURL(url)
    thumbnails.value = {}
    clearCurrentImage()
  }

  return {
    initCacheDir,
    getCachePath,
    getThumbnailCachePath,
    getCachedHeic,
    saveCachedHeic,
    loadThumbnail,
    generateAndCacheThumbnail,
    loadThumbnails,
    loadImage,
    loadImageWithPriority,
    regenerateThumbnail,
    clearCurrentImage,
    thumbnails,
    priorityLoadActive,
    imageLoadError,
    loadedPath,
    dispose,
    get cacheDir() {
      return cacheDir
    },
    get thumbnailGeneration() {
      return thumbnailGeneration
    },
  }
}

export type ImageCache = ReturnType<typeof useImageCache>

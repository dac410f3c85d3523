// The thumbnail pass: one thumbnail per image of the list, nearest to the shown photo first, from
// the cache folder, the core's thumbnail writer (plain images) or made in the page (RAW previews,
// HEIC renditions). The core makes a plain image's thumbnail again when it is older than its
// image, so the page reads each of those with one request and examines nothing itself.
// Every thumbnail URL has this pass as its one holder.
import { ref, type Ref } from 'vue'
import { readFileBytes } from '../bridge/commands'
import { loadExifReader } from '../lib/exifReader'
import { heicJpeg } from '../lib/heicPictures'
import { makeThumbnailBlob } from '../lib/imageCanvas'
import type { ImageKind } from '../lib/imageNames'
import type { SourceStamp } from '../lib/jpegStamp'
import { exactBuffer, rawPreview } from '../lib/rawPreview'
import { statOf, type CacheFiles } from './useCacheFiles'
import { useScopeEnd } from './useEventListener'

export const PASS_WAIT_MS = 50
/** Thumbnails a pass reads at once. */
export const PASS_READ_AHEAD = 6
/** Images per request to the core's thumbnail writer: a navigation waits behind one batch at most. */
export const PASS_BATCH = 24

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** The list's paths ordered by their distance from index `at` (the next before the previous). */
export function nearestFirst<T>(items: readonly T[], at: number): T[] {
  if (at < 0 || at >= items.length) return [...items]
  const out: T[] = [items[at]]
  for (let d = 1; out.length < items.length; d++) {
    if (at + d < items.length) out.push(items[at + d])
    if (at - d >= 0) out.push(items[at - d])
  }
  return out
}

export interface ThumbnailOptions {
  /** The folder's whole image list (not the filtered one). */
  images: Readonly<Ref<readonly { path: string }[]>>
  files: CacheFiles
  kindOf(path: string): ImageKind
  /** True while a navigation load runs: the pass starts no read then. */
  paused: Readonly<Ref<boolean>>
  /** The photo on the stage: the pass starts with the tiles around it. */
  shownPath?: Readonly<Ref<string | null>>
  /** A file's thumbnail is made again because the file changed. */
  onFileChanged?(path: string): void
}

export function useThumbnails(options: ThumbnailOptions) {
  const { images, files, kindOf, paused } = options
  const thumbnails = ref<Record<string, string>>({})
  let generation = 0

  /** Stores a thumbnail URL for a path; the URL it replaces is released. */
  function setThumbnail(path: string, url: string) {
    const old = thumbnails.value[path]
    if (old && old !== url) URL.revokeObjectURL(old)
    thumbnails.value[path] = url
  }

  async function thumbnailFrom(path: string, source: Blob, stamp: SourceStamp | null): Promise<string> {
    const thumbnail = await makeThumbnailBlob(source)
    await files.saveThumbnail(path, thumbnail, stamp)
    return URL.createObjectURL(thumbnail)
  }

  /**
   * A thumbnail's URL, or null. A plain image's thumbnail is read as the core left it (call
   * requestCoreThumbnails first); the others are read while they still match their source, or made.
   */
  async function loadThumbnail(path: string): Promise<string | null> {
    try {
      const kind = kindOf(path)
      if (kind === 'plain') {
        const made = await files.readCoreThumbnail(path)
        return made ? URL.createObjectURL(made) : null
      }
      const stamp = await statOf(path)
      const cached = await files.readThumbnail(path, stamp)
      if (cached) return URL.createObjectURL(cached)
      if (kind === 'raw') {
        const bytes = await readFileBytes(path)
        const reader = await loadExifReader()
        const preview = rawPreview(reader.load(exactBuffer(bytes), { expanded: true }))
        if (!preview) return null
        return await thumbnailFrom(path, new Blob([preview as BlobPart], { type: 'image/jpeg' }), stamp)
      }
      return await thumbnailFrom(path, await heicJpeg(path, files, stamp), stamp)
    } catch {
      return null
    }
  }

  /** The thumbnail of an image just converted for showing, made from that conversion. */
  async function generateAndCacheThumbnail(path: string, jpeg: Blob, stamp: SourceStamp | null = null) {
    try {
      const cached = await files.readThumbnail(path)
      if (cached) {
        setThumbnail(path, URL.createObjectURL(cached))
        return
      }
      setThumbnail(path, await thumbnailFrom(path, jpeg, stamp))
    } catch (error) {
      console.error('Error generating thumbnail:', error)
    }
  }

  /** Asks the core for the thumbnails of the plain images among these paths. */
  async function generateThumbnailsBatch(paths: readonly string[]) {
    if (!files.cacheDir) return
    const plain = paths.filter((p) => kindOf(p) === 'plain')
    if (plain.length === 0) return
    try {
      await files.requestCoreThumbnails(plain)
    } catch (error) {
      console.error('Error batch generating thumbnails:', error)
    }
  }

  /**
   * Fills the map for the whole list, nearest to the shown photo first. The core is asked for the
   * thumbnails in batches, one request at a time and each as soon as the previous one answered,
   * so that a navigation waits behind one batch at most; a few reads run at once all along,
   * each as soon as its batch is made. No request is started while a navigation load runs.
   */
  async function loadThumbnails(): Promise<void> {
    for (const url of Object.values(thumbnails.value)) URL.revokeObjectURL(url)
    thumbnails.value = {}
    const mine = ++generation
    const current = () => generation === mine
    const paths = images.value.map((image) => image.path)
    const order = nearestFirst(paths, options.shownPath?.value ? paths.indexOf(options.shownPath.value) : 0)

    /** False when the pass ended while it waited. */
    const waitWhilePaused = async () => {
      while (paused.value && current()) await sleep(PASS_WAIT_MS)
      return current()
    }
    let previous: Promise<unknown> = Promise.resolve()
    const made: Promise<unknown>[] = []
    for (let i = 0; i < order.length; i += PASS_BATCH) {
      const batch = order.slice(i, i + PASS_BATCH)
      previous = previous.then(async () => {
        if (await waitWhilePaused()) await generateThumbnailsBatch(batch)
      })
      made.push(previous)
    }

    let next = 0
    const reader = async () => {
      while (next < order.length) {
        const at = next++
        await made[Math.floor(at / PASS_BATCH)]
        if (!(await waitWhilePaused())) return
        const path = order[at]
        const url = await loadThumbnail(path)
        if (!url) continue
        if (current()) setThumbnail(path, url)
        else URL.revokeObjectURL(url)
      }
    }
    await Promise.all(Array.from({ length: Math.min(PASS_READ_AHEAD, order.length) }, reader))
    await previous
  }

  /** Makes one image's thumbnail again (after an edit). */
  async function regenerateThumbnail(path: string): Promise<void> {
    options.onFileChanged?.(path)
    const old = thumbnails.value[path]
    if (old) URL.revokeObjectURL(old)
    if (files.cacheDir) {
      await files.removeThumbnail(path)
      if (kindOf(path) === 'plain') await files.requestCoreThumbnails([path]).catch(() => undefined)
    }
    const url = await loadThumbnail(path)
    const next = { ...thumbnails.value }
    delete next[path]
    if (url) next[path] = url
    thumbnails.value = next
  }

  /** Releases and forgets the thumbnails of these paths (files that left the list). */
  function forgetThumbnails(paths: readonly string[]): void {
    const next = { ...thumbnails.value }
    for (const path of paths) {
      const url = next[path]
      if (url === undefined) continue
      URL.revokeObjectURL(url)
      delete next[path]
    }
    thumbnails.value = next
  }

  /** Ends the pass and releases every thumbnail URL. */
  function dispose(): void {
    generation++
    for (const url of Object.values(thumbnails.value)) URL.revokeObjectURL(url)
    thumbnails.value = {}
  }
  useScopeEnd(dispose)

  return {
    thumbnails,
    loadThumbnail,
    loadThumbnails,
    generateAndCacheThumbnail,
    regenerateThumbnail,
    forgetThumbnails,
    dispose,
    get thumbnailGeneration() {
      return generation
    },
  }
}

export type Thumbnails = ReturnType<typeof useThumbnails>

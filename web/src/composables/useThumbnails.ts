// The thumbnail pass: one thumbnail per image of the list, in list order, from the cache folder,
// the core's thumbnail writer (plain images) or made in the page (RAW previews, HEIC renditions).
// Every thumbnail URL has this pass as its one holder.
import { ref, type Ref } from 'vue'
import ExifReader from 'exifreader'
import { readFileBytes } from '../bridge/commands'
import { convertHeicToJpeg } from '../workers/heicConverter'
import { makeThumbnailBlob } from '../lib/imageCanvas'
import { HEIC_QUALITY, type ImageKind } from '../lib/imageNames'
import type { SourceStamp } from '../lib/jpegStamp'
import { exactBuffer, rawPreview } from '../lib/rawPreview'
import { statOf, type CacheFiles } from './useCacheFiles'
import { useScopeEnd } from './useEventListener'

export const PASS_WAIT_MS = 50
/** Thumbnails a pass reads ahead of the one it stores next. */
export const PASS_READ_AHEAD = 4

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export interface ThumbnailOptions {
  /** The folder's whole image list (not the filtered one). */
  images: Readonly<Ref<readonly { path: string }[]>>
  files: CacheFiles
  kindOf(path: string): ImageKind
  /** True while a navigation load runs: the pass starts no read then. */
  paused: Readonly<Ref<boolean>>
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

  async function loadThumbnail(path: string): Promise<string | null> {
    try {
      const cached = await files.readThumbnail(path)
      if (cached) return URL.createObjectURL(cached)
      const kind = kindOf(path)
      if (kind === 'plain') {
        // A thumbnail older than its image: the core reuses any file it finds, so remove it first.
        if (!(await files.hasThumbnailFile(path))) return null
        await files.removeThumbnail(path)
        await files.requestCoreThumbnails([path]).catch(() => undefined)
        const fresh = await files.readThumbnail(path)
        return fresh ? URL.createObjectURL(fresh) : null
      }
      const stamp = await statOf(path)
      if (kind === 'raw') {
        const bytes = await readFileBytes(path)
        const preview = rawPreview(ExifReader.load(exactBuffer(bytes), { expanded: true }))
        if (!preview) return null
        return await thumbnailFrom(path, new Blob([preview as BlobPart], { type: 'image/jpeg' }), stamp)
      }
      let jpeg = await files.readRendition(path, stamp)
      if (!jpeg) {
        const bytes = await readFileBytes(path)
        jpeg = await convertHeicToJpeg(new Blob([bytes as BlobPart]), HEIC_QUALITY)
        void files.saveRendition(path, jpeg, stamp)
      }
      return await thumbnailFrom(path, jpeg, stamp)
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

  async function generateThumbnailsBatch(paths: string[]) {
    if (!files.cacheDir) return
    const plain = paths.filter((p) => kindOf(p) === 'plain')
    if (plain.length === 0) return
    try {
      await files.requestCoreThumbnails(plain)
    } catch (error) {
      console.error('Error batch generating thumbnails:', error)
    }
  }

  async function loadThumbnails(): Promise<void> {
    for (const url of Object.values(thumbnails.value)) URL.revokeObjectURL(url)
    thumbnails.value = {}
    const mine = ++generation
    const current = () => generation === mine
    const paths = images.value.map((image) => image.path)
    await generateThumbnailsBatch(paths)
    // A few thumbnails are read ahead, so that the host's answers overlap; they are stored one
    // at a time in list order. None is started while a navigation load runs.
    const inFlight = new Map<number, Promise<string | null>>()
    let started = 0
    const startAhead = (from: number) => {
      while (started < paths.length && started < from + PASS_READ_AHEAD && !paused.value) {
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
      while (paused.value && !inFlight.has(i)) {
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

  /** Makes one image's thumbnail again (after an edit). */
  async function regenerateThumbnail(path: string): Promise<void> {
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

// A HEIC/HEIF file's own picture as a JPEG, for showing it, its thumbnail and its edits: the
// core's rendition (libheif in the core, kept in the cache folder), else, when the core could not
// make one for a reason other than what the file holds, the page's own: the cached one, else one
// converted by heic2any and cached. A file the core read and could not decode is not handed to
// the page's converter: its older libheif is not known to decode anything the core refuses, and a
// damaged file can keep it busy until its time limit.
import { readFileBytes } from '../bridge/commands'
import { pictureRendition } from '../bridge/services'
import { convertHeicToJpeg } from '../workers/heicConverter'
import { HEIC_QUALITY } from './imageNames'
import type { SourceStamp } from './jpegStamp'

/** Where the page keeps its own renditions (useCacheFiles). */
export interface RenditionCache {
  readRendition(path: string, source?: SourceStamp | null): Promise<Blob | null>
  saveRendition(path: string, jpeg: Blob, stamp?: SourceStamp | null): Promise<void>
}

/** The core's rendition of a HEIC file, or the core's text saying why it has none. */
export type CoreHeic = { jpeg: Blob; refusal: null } | { jpeg: null; refusal: string }

/** The core read the file and could not decode it (damaged, unsupported, beyond the pixel limit). */
export const refusedForContent = (refusal: string) => refusal.startsWith('Cannot decode ')

/** The failure of a HEIC file that the core refused for its content. */
export class HeicRefused extends Error {}

export async function coreHeicJpeg(path: string): Promise<CoreHeic> {
  try {
    const jpeg = await pictureRendition(path)
    if (jpeg.length > 0) return { jpeg: new Blob([jpeg as BlobPart], { type: 'image/jpeg' }), refusal: null }
    return { jpeg: null, refusal: 'the rendition came empty' }
  } catch (error) {
    return { jpeg: null, refusal: error instanceof Error ? error.message : String(error) }
  }
}

export interface PageHeicOptions {
  cache: RenditionCache
  /** The source's size and time, which the cached rendition must carry. */
  stamp: SourceStamp | null
  /** The file's bytes, or how to read them. */
  bytes: Uint8Array | (() => Promise<Uint8Array>)
  /** Gives the conversion up. */
  signal?: AbortSignal
  /** Called when nothing is cached and the conversion starts. */
  onConverting?: () => void
}

/**
 * The page's JPEG of a HEIC file the core made none of (`refusal` says why); `converted` when it
 * was converted now (and is being cached). Rejects with HeicRefused when the core refused the file
 * for its content, and with the converter's failure.
 */
export async function pageHeicJpeg(
  path: string,
  refusal: string,
  options: PageHeicOptions,
): Promise<{ jpeg: Blob; converted: boolean }> {
  if (refusedForContent(refusal)) throw new HeicRefused(refusal)
  const cached = await options.cache.readRendition(path, options.stamp)
  if (cached) return { jpeg: cached, converted: false }
  const bytes = typeof options.bytes === 'function' ? await options.bytes() : options.bytes
  options.onConverting?.()
  const jpeg = await convertHeicToJpeg(new Blob([bytes as BlobPart]), HEIC_QUALITY, options.signal)
  void options.cache.saveRendition(path, jpeg, options.stamp)
  return { jpeg, converted: true }
}

/** A HEIC file's own JPEG, whichever side makes it; rejects when neither can. */
export async function heicJpeg(path: string, cache: RenditionCache, stamp: SourceStamp | null): Promise<Blob> {
  const core = await coreHeicJpeg(path)
  if (core.jpeg) return core.jpeg
  return (await pageHeicJpeg(path, core.refusal, { cache, stamp, bytes: () => readFileBytes(path) })).jpeg
}

// The current-image loader: turns the path of the image to show into an object URL the page can
// draw, with the file's size and metadata. Every image byte arrives through read_file_bytes; HEIC
// pictures are shown from their cached rendition or converted once; RAW files show their preview.
import { ref, shallowRef } from 'vue'
import ExifReader from 'exifreader'
import { readFileBytes } from '../bridge/commands'
import type { MessageKey } from '../i18n'
import { convertHeicToJpeg } from '../workers/heicConverter'
import { HEIC_QUALITY, type ImageKind } from '../lib/imageNames'
import type { SourceStamp } from '../lib/jpegStamp'
import { exactBuffer, rawPreview } from '../lib/rawPreview'
import { statOf, type CacheFiles } from './useCacheFiles'
import { useScopeEnd } from './useEventListener'

export type ExifTags = Record<string, unknown>

/** Dictionary keys of the messages shown in place of a picture that cannot be shown. */
export const LOAD_ERRORS = {
  heic: 'heicConversionFailed',
  rawPreview: 'rawPreviewMissing',
  read: 'imageLoadFailed',
} as const satisfies Record<string, MessageKey>

/** What one load did, for the features that follow the shown image. */
export interface LoadResult {
  path: string
  /** False when a newer load (or clearing the picture) overtook this one: nothing was shown. */
  shown: boolean
  /** A new picture (or none) replaced the previous one: the view starts again. */
  pictureChanged: boolean
  /** The file's metadata could be read. */
  hasTags: boolean
  /** A HEIC picture converted by this load, with its source's stamp (its thumbnail is made from it). */
  converted: { jpeg: Blob; stamp: SourceStamp | null } | null
}

export interface ImageLoaderOptions {
  files: CacheFiles
  kindOf(path: string): ImageKind
}

interface Shown {
  size: number
  tags: ExifTags | null
  /** undefined: the picture stays; null: no picture; else the bytes to show. */
  picture?: Blob | null
  error?: MessageKey | null
}

function readTags(buffer: ArrayBuffer): ExifTags | null {
  try {
    return ExifReader.load(buffer) as ExifTags
  } catch {
    return null
  }
}

export function useImageLoader(options: ImageLoaderOptions) {
  const { files, kindOf } = options
  /** Object URL of the shown picture; this loader is its one holder. */
  const currentImageSrc = ref<string | null>(null)
  const fileSize = ref(0)
  const exifData = shallowRef<ExifTags>({})
  /** Dictionary key of the message shown instead of the current picture, or null. */
  const imageLoadError = ref<MessageKey | null>(null)
  /** The path whose picture, size and metadata are shown (set with them). */
  const loadedPath = ref<string | null>(null)
  /** The path of the latest load started (shown or still on its way); null once cleared. */
  const requestedPath = ref<string | null>(null)
  /** The last load that reached the screen. */
  const lastShown = shallowRef<LoadResult | null>(null)
  /** True while a navigation load runs (the thumbnail pass waits). */
  const priorityLoadActive = ref(false)
  let priorityLoads = 0
  let loadToken = 0

  /**
   * Puts the result of a load on screen when no newer load has started since; picture, size and
   * metadata are set together so that they always describe the same file.
   */
  function show(token: number, path: string, result: Shown, converted: LoadResult['converted'] = null): LoadResult {
    const outcome: LoadResult = {
      path,
      shown: token === loadToken,
      pictureChanged: result.picture !== undefined,
      hasTags: result.tags !== null,
      converted,
    }
    if (!outcome.shown) return outcome
    fileSize.value = result.size
    exifData.value = result.tags ?? {}
    if (result.picture !== undefined) {
      if (currentImageSrc.value) URL.revokeObjectURL(currentImageSrc.value)
      currentImageSrc.value = result.picture ? URL.createObjectURL(result.picture) : null
      imageLoadError.value = result.error ?? null
      loadedPath.value = path
    }
    lastShown.value = outcome
    return outcome
  }

  const overtaken = (path: string): LoadResult => ({
    path,
    shown: false,
    pictureChanged: false,
    hasTags: false,
    converted: null,
  })

  async function loadRaw(token: number, path: string): Promise<LoadResult> {
    const bytes = await readFileBytes(path)
    const buffer = exactBuffer(bytes)
    let tags: ExifTags
    let preview: Uint8Array | null
    try {
      tags = ExifReader.load(buffer) as ExifTags
      preview = rawPreview(ExifReader.load(buffer, { expanded: true }))
    } catch (error) {
      console.error('Error extracting RAW preview:', error)
      return show(token, path, { size: bytes.length, tags: null, picture: null, error: LOAD_ERRORS.rawPreview })
    }
    const picture = preview ? new Blob([preview as BlobPart], { type: 'image/jpeg' }) : null
    return show(token, path, { size: bytes.length, tags, picture, error: preview ? null : LOAD_ERRORS.rawPreview })
  }

  /** Loads and shows an image; the result says whether it reached the screen. */
  async function loadImage(path: string): Promise<LoadResult> {
    const token = ++loadToken
    requestedPath.value = path
    try {
      const kind = kindOf(path)
      if (kind === 'raw') return await loadRaw(token, path)

      // The source is examined once: the same stamp checks the rendition and stamps a new one.
      const stamp = kind === 'heic' ? await statOf(path) : null
      const rendition = kind === 'heic' ? await files.readRendition(path, stamp) : null
      if (token !== loadToken) return overtaken(path)
      const bytes = await readFileBytes(path)
      if (token !== loadToken) return overtaken(path)
      const tags = readTags(exactBuffer(bytes))
      if (rendition) return show(token, path, { size: bytes.length, tags, picture: rendition })
      let picture: Blob = new Blob([bytes as BlobPart])
      let error: MessageKey | null = null
      let converted: LoadResult['converted'] = null
      if (kind === 'heic') {
        try {
          const jpeg = await convertHeicToJpeg(picture, HEIC_QUALITY)
          picture = jpeg
          converted = { jpeg, stamp }
          void files.saveRendition(path, jpeg, stamp)
        } catch (conversionError) {
          console.error('Error converting HEIC:', conversionError)
          error = LOAD_ERRORS.heic
        }
      }
      // A HEIC file the web view cannot draw is not handed to it: the viewer shows the message.
      return show(token, path, { size: bytes.length, tags, picture: error ? null : picture, error }, converted)
    } catch (error) {
      console.error('Error loading image:', error)
      return show(token, path, { size: 0, tags: null, picture: null, error: LOAD_ERRORS.read })
    }
  }

  /** A load for a navigation: the thumbnail pass starts no read until the last one ends. */
  async function loadImageWithPriority(path: string): Promise<LoadResult> {
    priorityLoads++
    priorityLoadActive.value = true
    try {
      return await loadImage(path)
    } finally {
      priorityLoads--
      priorityLoadActive.value = priorityLoads > 0
    }
  }

  /** Nothing left to show: releases the picture; loads still in flight are dropped. */
  function clearCurrentImage(): void {
    loadToken++
    requestedPath.value = null
    if (currentImageSrc.value) URL.revokeObjectURL(currentImageSrc.value)
    currentImageSrc.value = null
    imageLoadError.value = null
    loadedPath.value = null
  }
  useScopeEnd(clearCurrentImage)

  return {
    currentImageSrc,
    fileSize,
    exifData,
    imageLoadError,
    loadedPath,
    requestedPath,
    lastShown,
    priorityLoadActive,
    loadImage,
    loadImageWithPriority,
    clearCurrentImage,
  }
}

export type ImageLoader = ReturnType<typeof useImageLoader>

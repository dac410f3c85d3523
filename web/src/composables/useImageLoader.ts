// The current-image loader: turns the path of the image to show into an object URL the page can
// draw, with the file's size and metadata. Every image byte arrives through read_file_bytes; HEIC
// pictures are shown from the core's rendition (or, when the core cannot decode them, converted in
// the page); RAW files show their preview; formats the web view cannot draw (TIFF) are shown
// through the core's rendition.
//
// A photo much larger than the stage (a JPEG, or a HEIC's rendition) is shown from the core's
// screen copy, fitted to the stage in device pixels, with the photo's natural size from the
// core: the whole picture is decoded only when it is asked for (showFullPicture: zoomed past what
// the copy shows sharply, or an edit mode). Its bytes are kept undecoded meanwhile.
//
// A picture reaches the screen only once it is decoded, so the previous one stays until the swap
// and the first frame of the new one can be laid out at its fitted size. The loader reads ahead:
// it keeps the next and previous photos decoded (their copies, where they have one; asked for by
// readAhead once the current one is on screen), and forgets them when the folder changes. The
// stage draws the decoded element itself (stagePicture), so showing a neighbour loads nothing.
// Everything it keeps is keyed by path, so a picture is never shown under another photo's name.
//
// A HEIC file the core cannot make a rendition of (for a reason other than what it holds) is
// converted by the page's converter, which may take long: meanwhile the file is shown with its
// size and metadata and no picture, not under the picture before. The conversion is given up as
// soon as a newer load starts, and reading ahead never converts.
import { computed, ref, shallowRef } from 'vue'
import { readFileBytes } from '../bridge/commands'
import { pictureRendition, screenCopy } from '../bridge/services'
import { mediaTypeOf, needsCoreRendition, renditionMediaType } from '../lib/pictureTypes'
import type { MessageKey } from '../i18n'
import { loadExifReader } from '../lib/exifReader'
import { coreHeicJpeg, heicJpeg, pageHeicJpeg } from '../lib/heicPictures'
import { extensionOf, type ImageKind } from '../lib/imageNames'
import { sameStamp, type SourceStamp } from '../lib/jpegStamp'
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

export interface PictureSize {
  width: number
  height: number
}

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
  /**
   * Called as a new picture (or none) is put on screen, before the page is drawn again, with the
   * picture's natural size (null without a picture): the stage lays out its first frame with it.
   */
  onNewPicture?(size: PictureSize | null): void
  /** Decodes the picture behind an object URL; its natural size, or null when it cannot be decoded. */
  decodePicture?(url: string): Promise<{ size: PictureSize; holder: HTMLImageElement | null } | null>
  /**
   * The box, in device pixels, that a photo is fitted into at the stage's fit; null when there is
   * no stage to fit (no screen copies are asked for then).
   */
  copyBox?(): PictureSize | null
  /**
   * Called when a neighbour shown from the read-ahead turns out to have changed on disk since it
   * was read, while it is still the shown picture: the caller loads it again.
   */
  onShownStale?(path: string): void
}

/** The core's screen copy of a photo, kept decoded while its photo is shown or read ahead. */
interface Copy {
  picture: Blob
  url: string | null
  /** The copy's own size in pixels. */
  size: PictureSize
  holder: HTMLImageElement | null
}

/** A picture made ready to show: bytes read, metadata read, picture decoded. */
interface Prepared {
  path: string
  size: number
  tags: ExifTags | null
  picture: Blob | null
  error: MessageKey | null
  converted: LoadResult['converted']
  /** Object URL over `picture`, made when it was decoded. */
  url: string | null
  /** Natural size of the decoded picture. */
  natural: PictureSize | null
  /** The element that holds the decoded picture while it is kept. */
  holder: HTMLImageElement | null
  /** The file's size and time when it was read: a kept picture of a file changed since is not shown. */
  stamp?: SourceStamp | null
  /** The screen copy drawn instead of the picture until the whole picture is needed. */
  copy?: Copy | null
  /** The picture is the core's rendition of a HEIC photo (the core can make its copy too). */
  coreRendition?: boolean
  /** The box the screen copy was asked for (null when none was asked). */
  box?: PictureSize | null
}

/**
 * What a load for the stage hands the page's HEIC converter: the signal that gives the
 * conversion up (a newer load began), and what to show while it runs.
 */
interface Conversion {
  signal: AbortSignal
  /** The file's size and metadata, shown without a picture while it is converted. */
  onConverting(shown: Prepared): void
}

/** Ends a read ahead that would need the page's converter. */
const NOT_READ_AHEAD = new Error('not converted while reading ahead')

/** Neighbours kept decoded at most (the next and the previous photo). */
export const READ_AHEAD_LIMIT = 2

/**
 * The bytes the web view draws for a file: its own, typed by its extension (an SVG draws only
 * with its type), or the core's rendition of a format the web view cannot draw. The rendition
 * has the source's size, so the view and the edits map onto the source unchanged.
 */
async function pictureOf(path: string, bytes: Uint8Array): Promise<Blob> {
  if (!needsCoreRendition(path)) return new Blob([bytes as BlobPart], { type: mediaTypeOf(path) })
  const rendition = await pictureRendition(path)
  return new Blob([rendition as BlobPart], { type: renditionMediaType(rendition) })
}

async function readTags(buffer: ArrayBuffer): Promise<ExifTags | null> {
  try {
    const reader = await loadExifReader()
    return reader.load(buffer) as ExifTags
  } catch {
    return null
  }
}

/** Decodes with an image element, which then holds the decoded picture for as long as it is kept. */
async function decodeWithImage(url: string): Promise<{ size: PictureSize; holder: HTMLImageElement } | null> {
  const image = new Image()
  image.decoding = 'async'
  image.src = url
  try {
    await image.decode()
  } catch {
    image.src = ''
    return null
  }
  return { size: { width: image.naturalWidth, height: image.naturalHeight }, holder: image }
}

function releaseCopy(copy: Copy | null | undefined): void {
  if (!copy) return
  if (copy.holder) copy.holder.src = ''
  if (copy.url) URL.revokeObjectURL(copy.url)
  copy.holder = null
  copy.url = null
}

function release(prepared: Prepared | null): void {
  if (!prepared) return
  if (prepared.holder) prepared.holder.src = ''
  if (prepared.url) URL.revokeObjectURL(prepared.url)
  prepared.holder = null
  prepared.url = null
  releaseCopy(prepared.copy)
  prepared.copy = null
}

/** Extensions whose photos the core scales while decoding them. */
const COPIED_EXTENSIONS = new Set(['jpg', 'jpeg'])

/** A box of whole device pixels, or null when it has none. */
function wholeBox(box: PictureSize | null | undefined): PictureSize | null {
  if (!box) return null
  const width = Math.ceil(box.width)
  const height = Math.ceil(box.height)
  return width >= 1 && height >= 1 ? { width, height } : null
}

const sameSize = (a: PictureSize, b: PictureSize) => a.width === b.width && a.height === b.height

export function useImageLoader(options: ImageLoaderOptions) {
  const { files, kindOf } = options
  const decodePicture = options.decodePicture ?? decodeWithImage
  /** Object URL of the shown picture; this loader is its one holder. */
  const currentImageSrc = ref<string | null>(null)
  /** The shown picture's bytes. */
  const currentPicture = shallowRef<Blob | null>(null)
  /** The bytes the histogram is counted from: the screen copy's where there is one. */
  const sampledPicture = shallowRef<Blob | null>(null)
  /** Object URL of the shown photo's screen copy (null without one). */
  const copySrc = ref<string | null>(null)
  /** Size of that copy in pixels. */
  const copySize = shallowRef<PictureSize | null>(null)
  /** The whole picture was asked for: the stage draws it instead of the copy. */
  const fullPictureWanted = ref(false)
  /** What the stage draws: the copy while it is enough, else the picture itself. */
  const stageSrc = computed(() => {
    if (!currentImageSrc.value) return null
    return copySrc.value && !fullPictureWanted.value ? copySrc.value : currentImageSrc.value
  })
  /** The decoded elements of the shown photo: its copy's, and its whole picture's when decoded. */
  const copyHolder = shallowRef<HTMLImageElement | null>(null)
  const pictureHolder = shallowRef<HTMLImageElement | null>(null)
  /**
   * The element that already holds what the stage draws, decoded (null when the stage loads it
   * itself): the stage puts it on screen as it is, so a step neither loads nor decodes anything.
   */
  const stagePicture = computed(() => {
    const src = stageSrc.value
    if (!src) return null
    const holder = src === copySrc.value ? copyHolder.value : src === currentImageSrc.value ? pictureHolder.value : null
    return holder && holder.getAttribute('src') === src ? holder : null
  })
  /** Media type of the shown picture's bytes ('' without a picture). */
  const currentImageType = ref('')
  /** Natural size of the shown picture, known before it is on screen. */
  const pictureSize = shallowRef<PictureSize | null>(null)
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

  /** The shown picture, kept whole so that it can become a neighbour when the next one shows. */
  let current: Prepared | null = null
  /** The read-ahead generation in which the shown picture was put on screen. */
  let currentGeneration = 0
  /** Decoded neighbours by path. */
  const ahead = new Map<string, Prepared>()
  /** Neighbour reads on their way (waiting for their turn or being read), by path. */
  const aheadInFlight = new Map<string, Promise<void>>()
  /** Neighbour reads being read now, by path. */
  const aheadRunning = new Map<string, Promise<unknown>>()
  /** The page's HEIC conversion for the latest load, while it may run. */
  let pendingConversion: AbortController | null = null
  /** The neighbours asked for last. */
  let wanted: string[] = []
  /** Raised when every kept neighbour is dropped: reads on their way then keep nothing. */
  let aheadGeneration = 0
  let aheadChain: Promise<void> = Promise.resolve()

  async function prepareRaw(path: string): Promise<Prepared> {
    const bytes = await readFileBytes(path)
    const buffer = exactBuffer(bytes)
    const base = { path, size: bytes.length, converted: null, url: null, natural: null, holder: null }
    try {
      const reader = await loadExifReader()
      const tags = reader.load(buffer) as ExifTags
      const preview = rawPreview(reader.load(buffer, { expanded: true }))
      const picture = preview ? new Blob([preview as BlobPart], { type: 'image/jpeg' }) : null
      return { ...base, tags, picture, error: preview ? null : LOAD_ERRORS.rawPreview }
    } catch (error) {
      console.error('Error extracting RAW preview:', error)
      return { ...base, tags: null, picture: null, error: LOAD_ERRORS.rawPreview }
    }
  }

  async function prepareHeic(
    path: string,
    stillWanted: () => boolean,
    sourceStamp: Promise<SourceStamp | null>,
    conversion: Conversion | null,
  ): Promise<Prepared | null> {
    const [fromCore, bytes] = await Promise.all([coreHeicJpeg(path), readFileBytes(path)])
    if (!stillWanted()) return null
    const tags = await readTags(exactBuffer(bytes))
    const base = { path, size: bytes.length, tags, url: null, natural: null, holder: null }
    if (fromCore.jpeg) return { ...base, picture: fromCore.jpeg, error: null, converted: null, coreRendition: true }
    try {
      // The core could not make it: the page's own rendition, through the same cache file.
      const made = await pageHeicJpeg(path, fromCore.refusal, {
        cache: files,
        stamp: await sourceStamp,
        bytes,
        signal: conversion?.signal,
        onConverting: () => {
          // A picture read ahead is not converted: the move to it converts it, if it is wanted then.
          if (!conversion) throw NOT_READ_AHEAD
          conversion.onConverting({ ...base, picture: null, error: null, converted: null })
        },
      })
      if (!stillWanted()) return null
      const converted = made.converted ? { jpeg: made.jpeg, stamp: await sourceStamp } : null
      return { ...base, picture: made.jpeg, error: null, converted }
    } catch (failure) {
      if (failure === NOT_READ_AHEAD || !stillWanted()) return null
      console.error('Error converting HEIC:', failure)
      // A HEIC file the web view cannot draw is not handed to it: the viewer shows the message.
      return { ...base, picture: null, error: LOAD_ERRORS.heic, converted: null }
    }
  }

  /**
   * The core's screen copy of a photo for the stage's box: the photo's natural size, and the copy
   * when the photo is clearly larger than the box. Null without a box, or when the core cannot
   * make one (the picture itself is then decoded, as for any other).
   */
  async function askCopy(
    path: string,
    box: PictureSize | null,
  ): Promise<{ natural: PictureSize; size: PictureSize; picture: Blob | null } | null> {
    if (!box) return null
    try {
      const answer = await screenCopy(path, box.width, box.height)
      const picture = answer.jpeg ? new Blob([answer.jpeg as BlobPart], { type: 'image/jpeg' }) : null
      return { natural: answer.natural, size: answer.size, picture }
    } catch {
      return null
    }
  }

  /** Decodes the copy; its natural size takes the place of the picture's, which is not decoded. */
  async function decodeCopy(prepared: Prepared, asked: Awaited<ReturnType<typeof askCopy>>): Promise<boolean> {
    if (!asked?.picture || !(asked.natural.width > 0 && asked.natural.height > 0 && asked.size.width > 0)) return false
    const url = URL.createObjectURL(asked.picture)
    const decoded = await decodePicture(url)
    if (!decoded) {
      URL.revokeObjectURL(url)
      return false
    }
    prepared.copy = { picture: asked.picture, url, size: asked.size, holder: decoded.holder }
    prepared.natural = asked.natural
    return true
  }

  /**
   * Reads, and decodes, one picture; null when it stopped being wanted on its way. A HEIC file
   * that only the page's converter can show is converted only with `conversion` (a load for the
   * stage), else it ends in the message.
   */
  async function prepare(
    path: string,
    stillWanted: () => boolean,
    conversion: Conversion | null = null,
  ): Promise<Prepared | null> {
    let prepared: Prepared | null
    // The metadata reader arrives while the bytes are read (it is loaded on first use).
    loadExifReader().catch(() => undefined)
    const stamp = statOf(path)
    const box = wholeBox(options.copyBox?.())
    let copyAsked: ReturnType<typeof askCopy> | null = null
    try {
      const kind = kindOf(path)
      if (kind === 'raw') prepared = await prepareRaw(path)
      else if (kind === 'heic') {
        // Asked with the rendition: on a first view the core makes the copy from the same
        // decode, else from the rendition's cache file, so one request serves either way.
        const copy = askCopy(path, box)
        prepared = await prepareHeic(path, stillWanted, stamp, conversion)
        if (prepared?.coreRendition) copyAsked = copy
      } else {
        // The copy is made while the bytes are read.
        if (COPIED_EXTENSIONS.has(extensionOf(path))) copyAsked = askCopy(path, box)
        const bytes = await readFileBytes(path)
        if (!stillWanted()) return null
        const tags = await readTags(exactBuffer(bytes))
        const picture = await pictureOf(path, bytes)
        prepared = { path, size: bytes.length, tags, picture, error: null, converted: null, url: null, natural: null, holder: null }
      }
    } catch (error) {
      console.error('Error loading image:', error)
      prepared = { path, size: 0, tags: null, picture: null, error: LOAD_ERRORS.read, converted: null, url: null, natural: null, holder: null }
    }
    if (prepared) {
      prepared.stamp = await stamp
      prepared.box = copyAsked ? box : null
    }
    if (!prepared || !prepared.picture) return prepared
    if (!stillWanted()) return null
    prepared.url = URL.createObjectURL(prepared.picture)
    if (copyAsked && (await decodeCopy(prepared, await copyAsked))) return prepared
    const decoded = await decodePicture(prepared.url)
    if (decoded) {
      prepared.natural = decoded.size
      prepared.holder = decoded.holder
    } else {
      // Bytes the web view cannot draw (empty, truncated, not a picture): the message, not an icon.
      URL.revokeObjectURL(prepared.url)
      prepared.url = null
      prepared.picture = null
      prepared.error ??= LOAD_ERRORS.read
    }
    return prepared
  }

  /** Keeps a picture made ready for nothing on screen when it is a wanted neighbour, else drops it. */
  function keepOrRelease(prepared: Prepared | null, generation: number): void {
    if (!prepared) return
    const keep =
      generation === aheadGeneration &&
      wanted.includes(prepared.path) &&
      prepared.path !== loadedPath.value &&
      !ahead.has(prepared.path)
    if (keep) stash(prepared)
    else release(prepared)
  }

  /** Keeps a decoded picture; beyond the limit (plus the one just left) the oldest kept is released. */
  function stash(prepared: Prepared): void {
    const old = ahead.get(prepared.path)
    if (old && old !== prepared) release(old)
    ahead.delete(prepared.path)
    ahead.set(prepared.path, prepared)
    for (const [path, kept] of ahead) {
      if (ahead.size <= READ_AHEAD_LIMIT + 1) break
      ahead.delete(path)
      release(kept)
    }
  }

  /**
   * Puts a prepared picture on screen when no newer load has started since; picture, size and
   * metadata are set together so that they always describe the same file.
   */
  function show(token: number, prepared: Prepared, generation: number): LoadResult {
    const outcome: LoadResult = {
      path: prepared.path,
      shown: token === loadToken,
      pictureChanged: true,
      hasTags: prepared.tags !== null,
      converted: prepared.converted,
    }
    if (!outcome.shown) {
      keepOrRelease(prepared, generation)
      return { ...outcome, pictureChanged: false, hasTags: false, converted: null }
    }
    const previous = current
    const previousGeneration = currentGeneration
    current = prepared
    currentGeneration = generation
    options.onNewPicture?.(prepared.natural)
    fileSize.value = prepared.size
    exifData.value = prepared.tags ?? {}
    pictureSize.value = prepared.natural
    currentPicture.value = prepared.picture
    sampledPicture.value = prepared.copy?.picture ?? prepared.picture
    currentImageType.value = prepared.picture?.type ?? ''
    fullPictureWanted.value = false
    copySrc.value = prepared.copy?.url ?? null
    copySize.value = prepared.copy?.size ?? null
    copyHolder.value = prepared.copy?.holder ?? null
    pictureHolder.value = prepared.holder
    currentImageSrc.value = prepared.url
    imageLoadError.value = prepared.error
    loadedPath.value = prepared.path
    lastShown.value = outcome
    // The picture just left is likely a neighbour now: kept until the next readAhead says, unless
    // the folder changed since it was shown.
    if (previous && previous !== prepared) {
      const sameFolder = generation === aheadGeneration && previousGeneration === aheadGeneration
      if (previous.path !== prepared.path && previous.url && sameFolder) stash(previous)
      else release(previous)
    }
    return outcome
  }

  const overtaken = (path: string): LoadResult => ({
    path,
    shown: false,
    pictureChanged: false,
    hasTags: false,
    converted: null,
  })

  /** A kept neighbour for this path, taken out of the read-ahead, or null. */
  function takeAhead(path: string): Prepared | null {
    const kept = ahead.get(path) ?? null
    if (kept) ahead.delete(path)
    return kept
  }

  /**
   * Loads and shows an image; the result says whether it reached the screen. A picture already
   * shown is always read again (an edit changed it); a neighbour read ahead is shown at once.
   */
  async function loadImage(path: string): Promise<LoadResult> {
    const token = ++loadToken
    giveUpConversion()
    const generation = aheadGeneration
    const reload = path === loadedPath.value
    requestedPath.value = path
    const stillWanted = () => token === loadToken
    // A neighbour being read is waited for rather than read a second time; one still waiting for
    // its turn behind another neighbour is not waited for (it is then not read).
    const flight = reload ? undefined : aheadRunning.get(path)
    if (flight) await flight
    const kept = reload || generation !== aheadGeneration ? null : takeAhead(path)
    if (kept) {
      if (!stillWanted()) {
        keepOrRelease(kept, generation)
        return overtaken(path)
      }
      // Shown at once; the file is checked behind it, since waiting for the answer would hold
      // every step back by a round trip to the core.
      const outcome = show(token, kept, generation)
      void confirmUnchanged(kept)
      return outcome
    }
    if (!stillWanted()) return overtaken(path)
    const conversion = new AbortController()
    pendingConversion = conversion
    const prepared = await prepare(path, stillWanted, {
      signal: conversion.signal,
      // While the page converts it, the stage shows none of the picture before (another file's).
      onConverting: (shown) => void (stillWanted() && show(token, shown, generation)),
    })
    if (pendingConversion === conversion) pendingConversion = null
    if (!prepared) return overtaken(path)
    return show(token, prepared, generation)
  }

  /** Gives up the page's conversion for the load before, if one runs: that load is overtaken. */
  function giveUpConversion(): void {
    pendingConversion?.abort()
    pendingConversion = null
  }

  /**
   * A neighbour shown from the read-ahead whose file changed on disk since it was read is read
   * again while it is still shown.
   */
  async function confirmUnchanged(shown: Prepared): Promise<void> {
    const now = await statOf(shown.path)
    if (current !== shown) return
    if (now && shown.stamp && sameStamp(now, shown.stamp)) return
    options.onShownStale?.(shown.path)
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

  /**
   * Keeps these photos (the next and the previous, in that order) decoded for the next move, one
   * read at a time after the shown picture; any other neighbour kept before is released.
   */
  function readAhead(paths: readonly (string | null | undefined)[]): void {
    keepOnly(paths)
    // A copy made for a stage of another size is made again for this one.
    const box = wholeBox(options.copyBox?.())
    for (const [path, prepared] of ahead) {
      if (prepared.box && !(box && sameSize(prepared.box, box))) {
        ahead.delete(path)
        release(prepared)
      }
    }
    const generation = aheadGeneration
    for (const path of wanted) {
      if (ahead.has(path) || aheadInFlight.has(path)) continue
      const stillWanted = () => generation === aheadGeneration && wanted.includes(path) && path !== loadedPath.value
      const run = aheadChain.then(async () => {
        // A photo a load for the stage reads itself is not read a second time.
        if (!stillWanted() || ahead.has(path) || path === requestedPath.value) return
        const reading = prepare(path, stillWanted)
        aheadRunning.set(path, reading.catch(() => null))
        const prepared = await reading.finally(() => aheadRunning.delete(path))
        // A read that ended in an error is not kept: the next move reads it again.
        if (prepared && prepared.error === null && stillWanted()) keepOrRelease(prepared, generation)
        else release(prepared)
      })
      const flight = run.finally(() => {
        if (aheadInFlight.get(path) === flight) aheadInFlight.delete(path)
      })
      aheadInFlight.set(path, flight)
      aheadChain = flight.catch(() => undefined)
    }
  }

  /**
   * Names the neighbours wanted for the next move without reading them yet: any other neighbour
   * kept (or on its way) is let go.
   */
  function keepOnly(paths: readonly (string | null | undefined)[]): void {
    wanted = [...new Set(paths.filter((p): p is string => !!p && p !== loadedPath.value))].slice(0, READ_AHEAD_LIMIT)
    for (const [path, prepared] of ahead) {
      if (!wanted.includes(path)) {
        ahead.delete(path)
        release(prepared)
      }
    }
  }

  /** Releases every neighbour kept (the folder changed, or these files did). */
  function dropReadAhead(paths?: readonly string[]): void {
    if (!paths) {
      aheadGeneration++
      wanted = []
    } else wanted = wanted.filter((p) => !paths.includes(p))
    for (const [path, prepared] of ahead) {
      if (paths && !paths.includes(path)) continue
      ahead.delete(path)
      release(prepared)
    }
  }

  /**
   * A HEIC file's own picture as JPEG bytes, for an edit: made from that file (by the core, or
   * the page's converter), never taken from what the stage shows.
   */
  async function heicPicture(path: string): Promise<Uint8Array> {
    const jpeg = await heicJpeg(path, files, await statOf(path))
    return new Uint8Array(await jpeg.arrayBuffer())
  }

  /** The paths kept decoded for the next move (for tests and the memory figures). */
  const readAheadPaths = () => [...ahead.keys()]

  /**
   * The web view could not draw the shown picture (an empty or damaged file): the message takes
   * its place. `src` is the object URL that failed; a failure of a picture already replaced is
   * ignored.
   */
  function pictureFailed(src: string): void {
    // A copy that cannot be drawn gives way to the picture itself.
    if (copySrc.value && src === copySrc.value) {
      fullPictureWanted.value = true
      return
    }
    if (!currentImageSrc.value || src !== currentImageSrc.value) return
    release(current)
    current = null
    forgetShown()
    imageLoadError.value = LOAD_ERRORS.read
  }

  /** The stage draws nothing of the picture that was shown. */
  function forgetShown(): void {
    currentImageSrc.value = null
    currentPicture.value = null
    sampledPicture.value = null
    currentImageType.value = ''
    copySrc.value = null
    copySize.value = null
    copyHolder.value = null
    pictureHolder.value = null
    fullPictureWanted.value = false
  }

  /**
   * The whole picture is needed (zoomed past what the copy shows sharply, or an edit mode): the
   * stage draws it from now on, the copy staying drawn until it is decoded. Nothing to do
   * without a copy.
   */
  function showFullPicture(): void {
    if (copySrc.value) fullPictureWanted.value = true
  }

  /** Nothing left to show: releases the picture; loads still in flight are dropped. */
  function clearCurrentImage(): void {
    loadToken++
    giveUpConversion()
    requestedPath.value = null
    release(current)
    current = null
    forgetShown()
    pictureSize.value = null
    imageLoadError.value = null
    loadedPath.value = null
  }
  useScopeEnd(() => {
    clearCurrentImage()
    dropReadAhead()
  })

  return {
    currentImageSrc,
    currentPicture,
    sampledPicture,
    stageSrc,
    stagePicture,
    copySrc,
    copySize,
    fullPictureWanted,
    showFullPicture,
    currentImageType,
    pictureSize,
    fileSize,
    exifData,
    imageLoadError,
    loadedPath,
    requestedPath,
    lastShown,
    priorityLoadActive,
    loadImage,
    loadImageWithPriority,
    readAhead,
    keepOnly,
    dropReadAhead,
    readAheadPaths,
    clearCurrentImage,
    pictureFailed,
    heicPicture,
  }
}

export type ImageLoader = ReturnType<typeof useImageLoader>

// Image kinds and the names of the cache files. The core's thumbnail writer names its files with the
// same hash, so both sides find each other's files without being told.

export const HEIC_EXTENSIONS = ['heic', 'heif']
export const RAW_EXTENSIONS = ['cr2', 'nef', 'dng', 'arw', 'orf', 'raf', 'rw2', 'pef', 'srw']

/** The program's identifier: the name of its folder in the user's cache folder. */
export const PROGRAM_ID = 'com.yarvo.viewer'
/** Renditions and thumbnails, below the user's cache folder. */
export const CACHE_SUBFOLDER = `${PROGRAM_ID}/heic-cache`

/** Long side of a thumbnail, px; also the size the core is asked for. */
export const THUMBNAIL_SIZE = 300
export const THUMBNAIL_TAG = 'v2'
/** A thumbnail file's name is this prefix, the path hash and ".jpg". */
export const THUMBNAIL_PREFIX = `thumb_${THUMBNAIL_TAG}_`
export const THUMBNAIL_QUALITY = 0.8
export const HEIC_QUALITY = 0.95

export type ImageKind = 'heic' | 'raw' | 'plain'

/** The text after the last "." of a path, lower-cased (the whole text when it has none). */
export function extensionOf(path: string): string {
  return path.slice(path.lastIndexOf('.') + 1).toLowerCase()
}

export function imageKind(
  path: string,
  heicExtensions: readonly string[] = HEIC_EXTENSIONS,
  rawExtensions: readonly string[] = RAW_EXTENSIONS,
): ImageKind {
  const ext = extensionOf(path)
  if (heicExtensions.includes(ext)) return 'heic'
  if (rawExtensions.includes(ext)) return 'raw'
  return 'plain'
}

/** h = h * 31 + unit over the UTF-16 units, wrapping as a signed 32-bit integer; |h| in decimal. */
export function pathHash(text: string): string {
  let h = 0
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0
  return String(Math.abs(h))
}

export function renditionName(path: string): string {
  return `${pathHash(path)}.jpg`
}

export function thumbnailName(path: string): string {
  return `${THUMBNAIL_PREFIX}${pathHash(path)}.jpg`
}

/** Size of a thumbnail: the long side brought down to `bound`, never enlarged, halves rounded up. */
export function thumbnailDimensions(
  width: number,
  height: number,
  bound = THUMBNAIL_SIZE,
): { width: number; height: number } {
  if (width > height) {
    if (width > bound) return { width: bound, height: Math.round((height * bound) / width) }
  } else if (height > bound) {
    return { width: Math.round((width * bound) / height), height: bound }
  }
  return { width, height }
}

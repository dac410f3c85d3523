// What the web view is handed for a picture: the file's own bytes with the media type its
// extension names, or, for the formats the web view cannot draw, a rendition made by the core.
import { extensionOf } from './imageNames'

export const SVG_MEDIA_TYPE = 'image/svg+xml'

/** Media types by extension; a picture's bytes carry theirs when they become a picture. */
const MEDIA_TYPES: Readonly<Record<string, string>> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: SVG_MEDIA_TYPE,
  avif: 'image/avif',
  ico: 'image/x-icon',
  heic: 'image/heic',
  heif: 'image/heif',
  tiff: 'image/tiff',
  tif: 'image/tiff',
}

/**
 * Extensions whose files the web view cannot draw from their bytes (it has no TIFF decoder):
 * the core makes a rendition of them. HEIC has its own path with a fallback in the page.
 */
export const CORE_RENDITION_EXTENSIONS: readonly string[] = ['tiff', 'tif']

/** The media type of a picture file, by its extension; empty when the extension names none. */
export function mediaTypeOf(path: string): string {
  return MEDIA_TYPES[extensionOf(path)] ?? ''
}

export function needsCoreRendition(path: string): boolean {
  return CORE_RENDITION_EXTENSIONS.includes(extensionOf(path))
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]

/** A rendition is a PNG (when its source has alpha or deep samples) or else a JPEG. */
export function renditionMediaType(bytes: Uint8Array): 'image/png' | 'image/jpeg' {
  return PNG_SIGNATURE.every((b, i) => bytes[i] === b) ? 'image/png' : 'image/jpeg'
}

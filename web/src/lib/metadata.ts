// What the information panel reads from an image's tag map (the flat map of the metadata reader:
// tag name -> { value, description }): the rows it shows, the position, and the change set of its
// edit form.
import type { MessageKey } from '../i18n'
import { formatFileSize } from './fileSize'

export type TagMap = Record<string, unknown>

export interface GpsCoordinates {
  /** The reader's decimal degrees with their letters, e.g. "48.85822222222222N, 2.2945E". */
  display: string
  /** Signed decimal degrees (south and west negative). */
  lat: number
  lng: number
}

export interface InfoRow {
  /** Dictionary key of the label. */
  label: MessageKey
  value: string
  /** Tooltip of the value, when it has one. */
  title?: string
}

/** The fields of the metadata edit form. */
export interface ExifForm {
  dateTimeOriginal: string
  description: string
  make: string
  model: string
  removeGps: boolean
}

/** Tag changes handed to the metadata edit: a text sets the tag, null removes it. */
export type ExifChanges = Partial<Record<'DateTimeOriginal' | 'ImageDescription' | 'Make' | 'Model' | 'GPS', string | null>>

interface Tag {
  value?: unknown
  description?: unknown
}

function tagOf(tags: TagMap, name: string): Tag | null {
  if (!tags || !Object.prototype.hasOwnProperty.call(tags, name)) return null
  const tag = tags[name]
  return tag !== null && typeof tag === 'object' ? (tag as Tag) : null
}

/** A tag counts as present when it exists and its description is neither empty nor the number 0. */
export function isPresent(tags: TagMap, name: string): boolean {
  const tag = tagOf(tags, name)
  if (!tag) return false
  const description = tag.description
  return description !== undefined && description !== null && description !== '' && description !== 0
}

/** The tag's description as text, "" when the tag is absent. */
export function tagText(tags: TagMap, name: string): string {
  return isPresent(tags, name) ? String(tagOf(tags, name)!.description) : ''
}

/**
 * The tag's number: from its value (a rational [numerator, denominator], a number, or a text such as
 * "28/10"), else from the first number in its description ("f/2.8", "4.25 mm"). NaN when there is none.
 */
export function tagNumber(tags: TagMap, name: string): number {
  const tag = tagOf(tags, name)
  if (!tag) return NaN
  const fromValue = numberOf(tag.value)
  if (Number.isFinite(fromValue)) return fromValue
  const match = /-?\d+(?:\.\d+)?(?:\/\d+(?:\.\d+)?)?/.exec(String(tag.description ?? ''))
  return match ? numberOf(match[0]) : NaN
}

function numberOf(value: unknown): number {
  if (typeof value === 'number') return value
  if (Array.isArray(value)) {
    if (value.length === 2 && typeof value[0] === 'number' && typeof value[1] === 'number') {
      return value[1] === 0 ? NaN : value[0] / value[1]
    }
    return value.length === 1 ? numberOf(value[0]) : NaN
  }
  if (typeof value === 'string') {
    const parts = value.trim().split('/')
    if (parts.length === 2) {
      const [n, d] = parts.map(Number)
      return d === 0 ? NaN : n / d
    }
    return parts.length === 1 && parts[0] !== '' ? Number(parts[0]) : NaN
  }
  return NaN
}

/** The reference letter of a GPS reference tag: the first element of its value. */
function refLetter(tags: TagMap, name: string, fallback: string): string {
  const value = tagOf(tags, name)?.value
  const first = Array.isArray(value) ? value[0] : typeof value === 'string' ? value[0] : undefined
  return typeof first === 'string' && first !== '' ? first : fallback
}

/**
 * Degrees as the panel writes them: rounded to at most 6 decimals (about 10 cm), without trailing
 * zeros, so that a reader's 48.858200000000004 reads 48.8582.
 */
export function formatDegrees(degrees: number): string {
  return String(Number(degrees.toFixed(6)))
}

/**
 * The image's position, or null unless both latitude and longitude are present (a position of exactly
 * 0 counts as absent, as does one that does not read as a number).
 */
export function gpsCoordinatesOf(tags: TagMap): GpsCoordinates | null {
  if (!isPresent(tags, 'GPSLatitude') || !isPresent(tags, 'GPSLongitude')) return null
  const latText = String(tagOf(tags, 'GPSLatitude')!.description)
  const lngText = String(tagOf(tags, 'GPSLongitude')!.description)
  const latRef = refLetter(tags, 'GPSLatitudeRef', 'N')
  const lngRef = refLetter(tags, 'GPSLongitudeRef', 'E')
  const lat = Number(latText)
  const lng = Number(lngText)
  if (!Number.isFinite(lat) || !Number.isFinite(lng)) return null
  return {
    display: `${formatDegrees(lat)}${latRef}, ${formatDegrees(lng)}${lngRef}`,
    lat: latRef === 'S' ? -lat : lat,
    lng: lngRef === 'W' ? -lng : lng,
  }
}

/** What the information panel is given to describe the current image. */
export interface InfoSubject {
  name: string
  imageSize: { width: number; height: number }
  fileSize: number
  exifData: TagMap
  gpsCoordinates: GpsCoordinates | null
  gpsLocationName: string | null
}

/** The panel's rows, left to right (the histogram is drawn beside them). */
export function infoRows(subject: InfoSubject): InfoRow[] {
  const tags = subject.exifData ?? {}
  const rows: InfoRow[] = [
    { label: 'file', value: subject.name },
  ]
  // No size is known for a picture that could not be read or drawn.
  const { width, height } = subject.imageSize
  if (width > 0 && height > 0) rows.push({ label: 'dimensions', value: `${width} × ${height} px` })
  rows.push({ label: 'size', value: formatFileSize(subject.fileSize) })
  if (isPresent(tags, 'DateTimeOriginal')) rows.push({ label: 'date', value: tagText(tags, 'DateTimeOriginal') })
  const camera = ['Make', 'Model'].filter((name) => isPresent(tags, name)).map((name) => tagText(tags, name))
  if (camera.length > 0) rows.push({ label: 'camera', value: camera.join(' ') })
  if (isPresent(tags, 'ExposureTime')) rows.push({ label: 'exposure', value: `${tagText(tags, 'ExposureTime')}s` })
  if (isPresent(tags, 'FNumber')) {
    const f = tagNumber(tags, 'FNumber')
    rows.push({ label: 'aperture', value: `f/${Number.isFinite(f) ? f.toFixed(1) : tagText(tags, 'FNumber')}` })
  }
  if (isPresent(tags, 'ISOSpeedRatings')) rows.push({ label: 'iso', value: tagText(tags, 'ISOSpeedRatings') })
  if (isPresent(tags, 'FocalLength')) {
    const mm = tagNumber(tags, 'FocalLength')
    rows.push({ label: 'focalLength', value: `${Number.isFinite(mm) ? mm : tagText(tags, 'FocalLength')}mm` })
  }
  const gps = subject.gpsCoordinates
  if (gps) rows.push({ label: 'location', value: subject.gpsLocationName ?? gps.display, title: gps.display })
  return rows
}

/** The form's fields as the form opens: each tag's description, or "" when it is absent. */
export function exifFormFrom(tags: TagMap): ExifForm {
  return {
    dateTimeOriginal: tagText(tags, 'DateTimeOriginal'),
    description: tagText(tags, 'ImageDescription'),
    make: tagText(tags, 'Make'),
    model: tagText(tags, 'Model'),
    removeGps: false,
  }
}

const FORM_FIELDS = [
  ['dateTimeOriginal', 'DateTimeOriginal'],
  ['description', 'ImageDescription'],
  ['make', 'Make'],
  ['model', 'Model'],
] as const

/**
 * The change set of the form against the image's tags: each field that differs, in tag order, with
 * its text as typed (null when emptied); then GPS = null when the position is to be removed.
 */
export function exifChanges(form: ExifForm, tags: TagMap): ExifChanges {
  const changes: ExifChanges = {}
  for (const [field, tag] of FORM_FIELDS) {
    const text = form[field]
    if (text !== tagText(tags, tag)) changes[tag] = text === '' ? null : text
  }
  if (form.removeGps) changes.GPS = null
  return changes
}

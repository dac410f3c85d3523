import { describe, expect, it } from 'vitest'
import { formatFileSize } from '../src/lib/fileSize'
import {
  exifChanges,
  exifFormFrom,
  gpsCoordinatesOf,
  infoRows,
  type ExifForm,
  type InfoSubject,
  type TagMap,
} from '../src/lib/metadata'

// Tags shaped as the metadata reader gives them: the raw value and the reader's description.
const tag = (value: unknown, description: unknown) => ({ value, description })
const make = (name: string) => tag([name], name)

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [2048, '2 KB'],
    [1048575, '1024 KB'], // the unit is chosen before rounding
    [1048576, '1 MB'],
    [5242880, '5 MB'],
    [1073741824, '1 GB'],
    [1024 ** 4, '1024 GB'], // past GB the unit stays GB
    [1.5 * 1024 ** 4, '1536 GB'],
    [NaN, '0 B'],
    [-5, '0 B'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })
})

const subject = (exifData: TagMap, extra: Partial<InfoSubject> = {}): InfoSubject => ({
  name: 'photo.jpg',
  imageSize: { width: 4000, height: 3000 },
  fileSize: 1536,
  exifData,
  gpsCoordinates: gpsCoordinatesOf(exifData),
  gpsLocationName: null,
  ...extra,
})

/** The rows as "label=value" texts, which reads best in a table. */
const rowTexts = (s: InfoSubject) => infoRows(s).map((r) => `${r.label}=${r.value}`)
const BASE = ['file=photo.jpg', 'dimensions=4000 × 3000 px', 'size=1.5 KB']

describe('information rows', () => {
  it.each<[string, TagMap, string[]]>([
    ['no metadata', {}, []],
    ['make only', { Make: make('Canon') }, ['camera=Canon']],
    ['model only', { Model: make('EOS R5') }, ['camera=EOS R5']],
    ['make and model', { Make: make('Canon'), Model: make('EOS R5') }, ['camera=Canon EOS R5']],
    ['an empty make', { Make: make(''), Model: make('X100') }, ['camera=X100']],
    ['a short exposure', { ExposureTime: tag([1, 125], '1/125') }, ['exposure=1/125s']],
    ['a long exposure', { ExposureTime: tag([2, 1], '2') }, ['exposure=2s']],
    ['half a second', { ExposureTime: tag([1, 2], '0.5') }, ['exposure=0.5s']],
    ['an f-number', { FNumber: tag([28, 10], 'f/2.8') }, ['aperture=f/2.8']],
    ['a whole f-number', { FNumber: tag([8, 1], 'f/8.0') }, ['aperture=f/8.0']],
    ['a focal length of 4.25 mm', { FocalLength: tag([425, 100], '4.25 mm') }, ['focalLength=4.25mm']],
    ['a focal length of 50 mm', { FocalLength: tag([50, 1], '50 mm') }, ['focalLength=50mm']],
    ['an ISO speed', { ISOSpeedRatings: tag(200, 200) }, ['iso=200']],
    ['an ISO speed of 0', { ISOSpeedRatings: tag(0, 0) }, []],
    ['a capture date', { DateTimeOriginal: tag(['2024:05:01 10:20:30'], '2024:05:01 10:20:30') }, ['date=2024:05:01 10:20:30']],
    [
      'everything, in row order',
      {
        FocalLength: tag([50, 1], '50 mm'),
        ISOSpeedRatings: tag(100, 100),
        FNumber: tag([4, 1], 'f/4.0'),
        ExposureTime: tag([1, 60], '1/60'),
        Model: make('Z6'),
        Make: make('Nikon'),
        DateTimeOriginal: tag([''], '2020:01:02 03:04:05'),
      },
      ['date=2020:01:02 03:04:05', 'camera=Nikon Z6', 'exposure=1/60s', 'aperture=f/4.0', 'iso=100', 'focalLength=50mm'],
    ],
  ])('%s', (_name, tags, rows) => {
    expect(rowTexts(subject(tags))).toEqual([...BASE, ...rows])
  })

  it('shows only file and size without a picture size (an unreadable picture) or metadata', () => {
    expect(rowTexts(subject({}, { name: '', imageSize: { width: 0, height: 0 }, fileSize: 0 }))).toEqual([
      'file=',
      'size=0 B',
    ])
  })

  it('shows the place name when there is one, the coordinates otherwise, and the coordinates as tooltip', () => {
    const tags = { GPSLatitude: tag([], 48.8582), GPSLongitude: tag([], 2.2945) }
    const [withoutName] = infoRows(subject(tags)).slice(-1)
    expect(withoutName).toEqual({ label: 'location', value: '48.8582N, 2.2945E', title: '48.8582N, 2.2945E' })
    const [withName] = infoRows(subject(tags, { gpsLocationName: 'Paris, France' })).slice(-1)
    expect(withName).toEqual({ label: 'location', value: 'Paris, France', title: '48.8582N, 2.2945E' })
  })
})

describe('coordinates', () => {
  const gps = (lat: unknown, latRef: unknown, lng: unknown, lngRef: unknown): TagMap => {
    const tags: TagMap = { GPSLatitude: tag([], lat), GPSLongitude: tag([], lng) }
    if (latRef !== undefined) tags.GPSLatitudeRef = tag(latRef, '')
    if (lngRef !== undefined) tags.GPSLongitudeRef = tag(lngRef, '')
    return tags
  }

  it.each([
    ['north-east', gps(48.85822222222222, ['N'], 2.2945, ['E']), { display: '48.858222N, 2.2945E', lat: 48.85822222222222, lng: 2.2945 }],
    ['float noise', gps(48.858200000000004, ['N'], 2.2944999999999998, ['E']), { display: '48.8582N, 2.2945E', lat: 48.858200000000004, lng: 2.2944999999999998 }],
    ['rounded up at the sixth decimal', gps(12.3456789, ['S'], 179.9999999, ['W']), { display: '12.345679S, 180W', lat: -12.3456789, lng: -179.9999999 }],
    ['south-east', gps(33.8568, ['S'], 151.2153, ['E']), { display: '33.8568S, 151.2153E', lat: -33.8568, lng: 151.2153 }],
    ['north-west', gps(40.7, ['N'], 74.0, ['W']), { display: '40.7N, 74W', lat: 40.7, lng: -74 }],
    ['south-west', gps(22.9, ['S'], 43.2, ['W']), { display: '22.9S, 43.2W', lat: -22.9, lng: -43.2 }],
    ['no reference letters (N and E)', gps(1.5, undefined, 2.5, undefined), { display: '1.5N, 2.5E', lat: 1.5, lng: 2.5 }],
    ['a longitude of 0', gps(51.4779, ['N'], 0, ['E']), null],
    ['a latitude of 0', gps(0, ['N'], 2.2945, ['E']), null],
    ['no longitude', { GPSLatitude: tag([], 48) }, null],
    ['a latitude that is not a number', gps('north', ['N'], 2, ['E']), null],
    ['no metadata', {}, null],
  ])('%s', (_name, tags, expected) => {
    expect(gpsCoordinatesOf(tags)).toEqual(expected)
  })
})

describe('the edit form', () => {
  const tags: TagMap = {
    DateTimeOriginal: tag([], '2024:05:01 10:20:30'),
    ImageDescription: tag([], 'Harbour'),
    Make: make('Canon'),
  }
  const opened = (): ExifForm => exifFormFrom(tags)

  it('opens with the descriptions of the tags, "" for absent ones, and the position kept', () => {
    expect(opened()).toEqual({
      dateTimeOriginal: '2024:05:01 10:20:30',
      description: 'Harbour',
      make: 'Canon',
      model: '',
      removeGps: false,
    })
  })

  it.each<[string, Partial<ExifForm>, Record<string, string | null>]>([
    ['nothing changed', {}, {}],
    ['the make cleared', { make: '' }, { Make: null }],
    ['remove location alone', { removeGps: true }, { GPS: null }],
    ['a model added', { model: 'EOS R5' }, { Model: 'EOS R5' }],
    ['spaces kept as typed', { description: ' Harbour ' }, { ImageDescription: ' Harbour ' }],
    ['a date not checked against its pattern', { dateTimeOriginal: 'yesterday' }, { DateTimeOriginal: 'yesterday' }],
    [
      'everything, in tag order with GPS last',
      { removeGps: true, model: 'R5', make: 'Nikon', description: '', dateTimeOriginal: '2025:01:01 00:00:00' },
      { DateTimeOriginal: '2025:01:01 00:00:00', ImageDescription: null, Make: 'Nikon', Model: 'R5', GPS: null },
    ],
  ])('%s', (_name, edits, expected) => {
    const changes = exifChanges({ ...opened(), ...edits }, tags)
    expect(changes).toEqual(expected)
    expect(Object.keys(changes)).toEqual(Object.keys(expected))
  })
})

import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import {
  extensionOf,
  imageKind,
  pathHash,
  renditionName,
  thumbnailDimensions,
  thumbnailName,
} from '../src/lib/imageNames'
import { addStamp, readStamp } from '../src/lib/jpegStamp'

// The vectors that the core's tests read as well.
const VECTORS_FILE = resolve(__dirname, '../../tests/data/path_hash_vectors.json')
const vectors: { path: string; hash: string }[] = JSON.parse(readFileSync(VECTORS_FILE, 'utf8'))

describe('image kind by extension', () => {
  it.each([
    ['/p/photo.HEIC', 'heic'],
    ['/p/photo.heif', 'heic'],
    ['/p/archive.heic.jpg', 'plain'],
    ['/p/raw.CR2', 'raw'],
    ...['nef', 'dng', 'arw', 'orf', 'raf', 'rw2', 'pef', 'srw'].map((e) => [`/p/x.${e}`, 'raw']),
    ['/p/picture.png', 'plain'],
    ['/p/noextension', 'plain'],
    ['/p/dir.heic/file', 'plain'],
  ])('%s is %s', (path, kind) => {
    expect(imageKind(path)).toBe(kind)
  })

  it('takes the text after the last dot, lower-cased, or the whole text', () => {
    expect(extensionOf('/a/b.Tar.GZ')).toBe('gz')
    expect(extensionOf('README')).toBe('readme')
  })
})

describe('path hash and cache names', () => {
  it.each(vectors)('$path hashes to $hash', ({ path, hash }) => {
    expect(pathHash(path)).toBe(hash)
  })

  it('names the most negative hash by its absolute value', () => {
    // This text's hash is exactly -2^31.
    expect(pathHash('polygenelubricants')).toBe('2147483648')
  })

  it('names renditions and thumbnails from the hash', () => {
    expect(renditionName('/tmp/x.png')).toBe('1090683540.jpg')
    expect(thumbnailName('/tmp/x.png')).toBe('thumb_v2_1090683540.jpg')
  })
})

describe('thumbnail size', () => {
  it.each([
    [4000, 3000, 300, 225],
    [3000, 4000, 225, 300],
    [301, 100, 300, 100],
    [10000, 10, 300, 0],
    [300, 200, 300, 200],
    [5, 7, 5, 7],
    [400, 400, 300, 300],
    [600, 401, 300, 201], // 200.5 rounds up
  ])('%i x %i gives %i x %i', (w, h, tw, th) => {
    expect(thumbnailDimensions(w, h)).toEqual({ width: tw, height: th })
  })
})

describe('source stamp in a JPEG', () => {
  const plain = Uint8Array.from([0xff, 0xd8, 0xff, 0xdb, 0x00, 0x02, 0xff, 0xda, 0x00, 0x02, 0xff, 0xd9])
  const jfif = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x4a, 0x46, 0xff, 0xda, 0x00, 0x02])

  it.each([
    ['a bare JPEG', plain],
    ['a JFIF JPEG', jfif],
  ])('round-trips through %s', (_name, jpeg) => {
    const stamped = addStamp(jpeg, { size: 1234, mtimeMs: 1700000000123.5 })
    expect(readStamp(stamped)).toEqual({ size: 1234, mtimeMs: 1700000000123.5 })
    expect(stamped.slice(0, 2)).toEqual(Uint8Array.from([0xff, 0xd8]))
  })

  it('keeps JFIF first and finds nothing in unstamped or broken files', () => {
    const stamped = addStamp(jfif, { size: 1, mtimeMs: 2 })
    expect([stamped[2], stamped[3]]).toEqual([0xff, 0xe0])
    expect(readStamp(plain)).toBeNull()
    expect(readStamp(Uint8Array.from([1, 2, 3]))).toBeNull()
    expect(readStamp(Uint8Array.from([0xff, 0xd8, 0xff, 0xfe, 0x40, 0x00]))).toBeNull()
  })
})

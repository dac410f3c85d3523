import { describe, expect, it } from 'vitest'
import { imageExtensions } from '../src/lib/folderPaths'
import { mediaTypeOf, needsCoreRendition, renditionMediaType } from '../src/lib/pictureTypes'

describe('picture types', () => {
  it.each([
    ['/p/a.jpg', 'image/jpeg', false],
    ['/p/a.JPEG', 'image/jpeg', false],
    ['/p/a.svg', 'image/svg+xml', false],
    ['/p/a.Svg', 'image/svg+xml', false],
    ['/p/a.ico', 'image/x-icon', false],
    ['/p/a.avif', 'image/avif', false],
    ['/p/a.bmp', 'image/bmp', false],
    ['/p/a.tif', 'image/tiff', true],
    ['/p/a.TIFF', 'image/tiff', true],
    ['/p/a.heic', 'image/heic', false],
    ['/p/a.txt', '', false],
    ['/p.svg/a', '', false],
  ])('%s has type "%s" and needs a rendition: %s', (path, type, rendition) => {
    expect(mediaTypeOf(path)).toBe(type)
    expect(needsCoreRendition(path)).toBe(rendition)
  })

  it('names a media type for every listed extension that is not RAW', () => {
    const raw = ['cr2', 'nef', 'dng', 'arw', 'orf', 'raf', 'rw2', 'pef', 'srw']
    for (const ext of imageExtensions.filter((e) => !raw.includes(e))) expect(mediaTypeOf(`x.${ext}`), ext).not.toBe('')
  })

  it.each([
    [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0], 'image/png'],
    [[0xff, 0xd8, 0xff, 0xe0], 'image/jpeg'],
    [[0x89, 0x50, 0x4e], 'image/jpeg'],
    [[], 'image/jpeg'],
  ])('a rendition starting %j is %s', (bytes, type) => {
    expect(renditionMediaType(new Uint8Array(bytes))).toBe(type)
  })
})

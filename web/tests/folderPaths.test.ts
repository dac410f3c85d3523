import { describe, expect, it } from 'vitest'
import {
  buildImageList,
  folderOf,
  imageExtensions,
  isImageName,
  isInsideFolder,
  joinPath,
  nameOf,
  normalizeFolder,
} from '../src/lib/folderPaths'
import { extensionOf } from '../src/lib/imageNames'

describe('extensions', () => {
  it('lists the 22 image extensions in their order', () => {
    expect(imageExtensions).toHaveLength(22)
    expect(imageExtensions.slice(0, 3)).toEqual(['jpg', 'jpeg', 'png'])
    expect(imageExtensions.slice(-9)).toEqual(['cr2', 'nef', 'dng', 'arw', 'orf', 'raf', 'rw2', 'pef', 'srw'])
  })

  it.each([
    ['photo.JPG', 'jpg', true],
    ['archive.tar.gz', 'gz', false],
    ['.hidden.jpg', 'jpg', true],
    ['jpg', 'jpg', true], // a name without "." is its own extension
    ['notes.txt', 'txt', false],
    ['trailing.', '', false],
    ['RAW.Rw2', 'rw2', true],
    ['', '', false],
  ])('%j has extension %j (image: %s)', (name, ext, image) => {
    expect(extensionOf(name)).toBe(ext)
    expect(isImageName(name)).toBe(image)
  })
})

describe('path rules', () => {
  it.each([
    ['/home/me/Photos/', '/home/me/Photos'],
    ['/home/me/Photos', '/home/me/Photos'],
    ['/', '/'],
    ['/a//', '/a/'], // one "/" only
  ])('normalises %j to %j', (input, output) => expect(normalizeFolder(input)).toBe(output))

  it.each([
    ['/', 'photo.jpg', '/photo.jpg'],
    ['/home/me', 'a.png', '/home/me/a.png'],
  ])('joins %j and %j', (folder, name, path) => expect(joinPath(folder, name)).toBe(path))

  it.each([
    ['/photo.jpg', '/', 'photo.jpg'],
    ['/home/me/a.png', '/home/me', 'a.png'],
    ['relative.png', '/', 'relative.png'],
  ])('splits %j into %j and %j', (path, folder, name) => {
    expect(folderOf(path)).toBe(folder)
    expect(nameOf(path)).toBe(name)
  })

  it.each([
    ['/home/me/Photos', '/home/me', true],
    ['/home/me', '/home/me', true],
    ['/home/me2', '/home/me', false],
    ['/home/me2/x', '/home/me/', false],
    ['/anything', '/', true],
  ])('%j inside %j: %s', (path, folder, inside) => expect(isInsideFolder(path, folder)).toBe(inside))
})

describe('the image list', () => {
  it('keeps images (dot names included), joins paths and sorts by name', () => {
    const list = buildImageList(
      '/p',
      [
        { name: 'b.JPG', isFile: true, isDirectory: false },
        { name: 'a.png', isFile: true, isDirectory: false },
        { name: 'notes.txt', isFile: true, isDirectory: false },
        { name: 'x', isFile: false, isDirectory: true },
        { name: '.hidden.jpg', isFile: true, isDirectory: false },
        { name: 'link.jpg', isFile: false, isDirectory: false },
      ],
    )
    expect(list.map((i) => i.name)).toEqual(['.hidden.jpg', 'a.png', 'b.JPG', 'link.jpg'])
    expect(list[1].path).toBe('/p/a.png')
  })

  it('orders names without numeric collation, and case-insensitively like the locale does', () => {
    const names = ['img2.jpg', 'img10.jpg', 'Zeta.png', 'alpha.png', 'École.jpg', 'eclair.jpg']
    const list = buildImageList('/', names.map((name) => ({ name, isFile: true, isDirectory: false })))
    expect(list.map((i) => i.name)).toEqual(['alpha.png', 'eclair.jpg', 'École.jpg', 'img10.jpg', 'img2.jpg', 'Zeta.png'])
    expect(list[0].path).toBe('/alpha.png')
  })
})

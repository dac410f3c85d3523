import { describe, expect, it } from 'vitest'
import { pathHash } from '../src/lib/imageNames'
import { copyExtension, createCopyNamer } from '../src/lib/undoCopyNames'

const U = '/home/me/.cache/com.yarvo.viewer/undo-cache'

// Two different paths of one length whose hashes collide: swapping "Aa" for "BB" keeps h * 31 + c.
const A = '/photos/Aa.jpg'
const B = '/photos/BB.jpg'

describe('copy names', () => {
  it.each([
    ['/p/IMG_1.JPG', 'JPG'],
    ['/p/a.heic', 'heic'],
    ['/p/photo.Png', 'Png'],
    ['/p/archive.tar.gz', 'gz'],
    ['/p/ends-with-dot.', 'jpg'],
    ['/p.d/no-extension', 'jpg'],
  ])('%s keeps the extension %s', (path, ext) => {
    expect(copyExtension(path)).toBe(ext)
  })

  it('names the original copy orig_ + hash + extension, the same for a path all run', () => {
    const namer = createCopyNamer(() => 1700000000123)
    const path = '/p/IMG_1.JPG'
    expect(namer.originalCopyPath(U, path)).toBe(`${U}/orig_${pathHash(path)}.JPG`)
    expect(namer.originalCopyPath(U, path)).toBe(`${U}/orig_${pathHash(path)}.JPG`)
  })

  it('names a change copy hash + milliseconds + extension', () => {
    const namer = createCopyNamer(() => 1700000000123)
    expect(namer.undoCopyPath(U, '/tmp/x.png')).toBe(`${U}/1090683540_1700000000123.png`)
  })

  it('never hands one original name to two paths whose hashes collide', () => {
    expect(pathHash(A)).toBe(pathHash(B))
    const namer = createCopyNamer()
    const a = namer.originalCopyPath(U, A)
    const b = namer.originalCopyPath(U, B)
    expect(a).toBe(`${U}/orig_${pathHash(A)}.jpg`)
    expect(b).toBe(`${U}/orig_${pathHash(A)}_1.jpg`)
    expect(namer.originalCopyPath(U, B)).toBe(b)
    expect(namer.originalCopyPath(U, A)).toBe(a)
  })

  it('never hands out a change copy name twice, within one millisecond or across colliding paths', () => {
    const namer = createCopyNamer(() => 5000)
    const names = [
      namer.undoCopyPath(U, A),
      namer.undoCopyPath(U, A),
      namer.undoCopyPath(U, B),
      namer.undoCopyPath(U, '/other.jpg'),
    ]
    expect(new Set(names).size).toBe(4)
    expect(names.slice(0, 3)).toEqual([
      `${U}/${pathHash(A)}_5000.jpg`,
      `${U}/${pathHash(A)}_5001.jpg`,
      `${U}/${pathHash(A)}_5002.jpg`,
    ])
    expect(names[3]).toBe(`${U}/${pathHash('/other.jpg')}_5000.jpg`)
  })
})

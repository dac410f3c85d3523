// One small picture per image extension the page lists, each a solid colour of its own size, so
// that a test can tell them apart on screen by their natural size and a sampled pixel.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export interface Fixture {
  extension: string
  path: string
  size: [number, number]
  /** The colour of every pixel, 0-255. */
  colour: [number, number, number]
}

function vips(args: string[], cwd: string) {
  execFileSync('vips', args, { cwd, stdio: 'ignore' })
}

/**
 * A RAW-like file: a little-endian TIFF whose first directory describes a tiny image and whose
 * second directory holds an embedded JPEG preview (JPEGInterchangeFormat and its length).
 */
export function rawLikeTiff(preview: Buffer): Buffer {
  const entry = (tag: number, type: number, value: number) => {
    const b = Buffer.alloc(12)
    b.writeUInt16LE(tag, 0)
    b.writeUInt16LE(type, 2)
    b.writeUInt32LE(1, 4)
    if (type === 3) b.writeUInt16LE(value, 8)
    else b.writeUInt32LE(value, 8)
    return b
  }
  const ifd = (entries: Buffer[], next: number) => {
    const count = Buffer.alloc(2)
    count.writeUInt16LE(entries.length, 0)
    const tail = Buffer.alloc(4)
    tail.writeUInt32LE(next, 0)
    return Buffer.concat([count, ...entries, tail])
  }
  const header = Buffer.from([0x49, 0x49, 0x2a, 0x00, 8, 0, 0, 0])
  const ifd0Size = 2 + 2 * 12 + 4
  const ifd1Offset = 8 + ifd0Size
  const ifd1Size = 2 + 3 * 12 + 4
  const jpegOffset = ifd1Offset + ifd1Size
  const ifd0 = ifd([entry(0x100, 3, 1), entry(0x101, 3, 1)], ifd1Offset)
  const ifd1 = ifd([entry(0x103, 3, 6), entry(0x201, 4, jpegOffset), entry(0x202, 4, preview.length)], 0)
  return Buffer.concat([header, ifd0, ifd1, preview])
}

/** How each extension's file is written from a solid 8-bit RGB picture (`rgb.v`) and its RGBA twin. */
const WRITERS: Record<string, (dir: string, out: string, f: Fixture) => void> = {
  jpg: (dir, out) => vips(['copy', 'rgb.v', `${out}[Q=95]`], dir),
  png: (dir, out) => vips(['copy', 'rgba.v', out], dir),
  gif: (dir, out) => vips(['gifsave', 'rgb.v', out], dir),
  webp: (dir, out) => vips(['webpsave', 'rgb.v', out, '--lossless'], dir),
  bmp: (dir, out) => vips(['magicksave', 'rgb.v', out, '--format', 'BMP'], dir),
  ico: (dir, out) => vips(['magicksave', 'rgba.v', out, '--format', 'ICO'], dir),
  avif: (dir, out) => vips(['heifsave', 'rgb.v', out, '--compression', 'av1', '--lossless'], dir),
  heic: (dir, out) => vips(['heifsave', 'rgb.v', out, '--Q', '95'], dir),
  // 8-bit RGB: the rendition may be a JPEG.
  tiff: (dir, out) => vips(['tiffsave', 'rgb.v', out], dir),
  // 16-bit RGBA: the rendition must keep both, losslessly.
  tif: (dir, out) => {
    vips(['linear', 'rgba.v', 'deep.v', '257', '0'], dir)
    vips(['cast', 'deep.v', 'deep16.v', 'ushort'], dir)
    vips(['copy', 'deep16.v', 'deep16b.v', '--interpretation', 'rgb16'], dir)
    vips(['tiffsave', 'deep16b.v', out], dir)
  },
  svg: (_dir, out, f) =>
    writeFileSync(
      out,
      `<svg xmlns="http://www.w3.org/2000/svg" width="${f.size[0]}" height="${f.size[1]}">` +
        `<rect width="100%" height="100%" fill="rgb(${f.colour.join(',')})"/></svg>\n`,
    ),
}
WRITERS.jpeg = WRITERS.jpg
WRITERS.heif = WRITERS.heic

export const PLAIN_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'svg', 'avif', 'ico', 'heic', 'heif', 'tiff', 'tif']
export const RAW_EXTENSIONS = ['cr2', 'nef', 'dng', 'arw', 'orf', 'raf', 'rw2', 'pef', 'srw']

/** Writes one fixture per extension into `dir`, named `<index>.<extension>`. */
export function makeFormatFixtures(dir: string): Fixture[] {
  mkdirSync(dir, { recursive: true })
  const work = join(dir, '.work')
  const fixtures: Fixture[] = []
  ;[...PLAIN_EXTENSIONS, ...RAW_EXTENSIONS].forEach((extension, i) => {
    mkdirSync(work, { recursive: true })
    // Sizes differ per file and stay at most 256 (the largest ICO entry); colours differ too.
    const size: [number, number] = [120 + 6 * i, 90 + 4 * i]
    const colour: [number, number, number] = [30 + 9 * i, 200 - 5 * i, (90 + 37 * i) % 256]
    const f: Fixture = { extension, path: join(dir, `${String(i + 10)}.${extension}`), size, colour }
    vips(['black', 'black.v', String(size[0]), String(size[1]), '--bands', '3'], work)
    vips(['linear', 'black.v', 'lin.v', '1 1 1', colour.join(' ')], work)
    vips(['cast', 'lin.v', 'rgb8.v', 'uchar'], work)
    vips(['copy', 'rgb8.v', 'rgb.v', '--interpretation', 'srgb'], work)
    vips(['bandjoin_const', 'rgb.v', 'rgba.v', '255'], work)
    if (RAW_EXTENSIONS.includes(extension)) {
      WRITERS.jpg(work, join(work, 'preview.jpg'), f)
      writeFileSync(f.path, rawLikeTiff(readFileSync(join(work, 'preview.jpg'))))
    } else {
      WRITERS[extension](work, f.path, f)
    }
    rmSync(work, { recursive: true, force: true })
    fixtures.push(f)
  })
  return fixtures
}

// Small photos made by the end-to-end tests: flat-coloured JPEGs of a given size, with the
// metadata tags the test names written by exiftool.
import { execFileSync } from 'node:child_process'
import { mkdirSync, rmSync } from 'node:fs'
import { join } from 'node:path'

export interface Photo {
  name: string
  width: number
  height: number
  /** exiftool assignments, e.g. "-Make=TestCam" */
  tags?: string[]
}

/** Writes the photos into `dir` (made when missing); answers their paths in order. */
export function makePhotos(dir: string, photos: Photo[]): string[] {
  mkdirSync(dir, { recursive: true })
  return photos.map(({ name, width, height, tags }, i) => {
    const black = join(dir, `.${name}.black.v`)
    const flat = join(dir, `.${name}.flat.v`)
    const path = join(dir, name)
    execFileSync('vips', ['black', black, String(width), String(height), '--bands', '3'])
    execFileSync('vips', ['linear', black, flat, '1 1 1', `${40 + 50 * i} ${90 + 30 * i} ${160 - 40 * i}`])
    execFileSync('vips', ['cast', flat, path, 'uchar'])
    rmSync(black)
    rmSync(flat)
    if (tags?.length) execFileSync('exiftool', ['-q', '-overwrite_original', ...tags, path])
    return path
  })
}

/** One tag of a file as exiftool reads it (its number form with `numeric`). */
export function readTag(path: string, tag: string, numeric = false): string {
  return execFileSync('exiftool', ['-s3', ...(numeric ? ['-n'] : []), `-${tag}`, path], { encoding: 'utf8' }).trim()
}

/** Pixel width and height of an image file on disk. */
export function pixelSize(path: string): [number, number] {
  const w = execFileSync('vipsheader', ['-f', 'width', path], { encoding: 'utf8' })
  const h = execFileSync('vipsheader', ['-f', 'height', path], { encoding: 'utf8' })
  return [Number(w), Number(h)]
}

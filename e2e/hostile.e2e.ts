// Hostile files through the real program: a pipe, an empty file, a header bomb and a link to a
// device each get a clear answer, nothing waits for ever, and the program goes on serving.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { startApp, stopAndRemove, type App } from './harness'

let app: App | undefined
afterEach(async () => {
  await stopAndRemove(app)
  app = undefined
})

interface Edited {
  success: boolean
  new_path: string | null
  error: string | null
}

/** A GIF of 29 bytes whose screen and only frame declare 65535 × 65535 pixels. */
function gifBomb(): Buffer {
  return Buffer.concat([
    Buffer.from('GIF89a', 'latin1'),
    Buffer.from([0xff, 0xff, 0xff, 0xff, 0, 0, 0]),
    Buffer.from([0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0]),
    Buffer.from([2, 2, 0x44, 0x01, 0, 0x3b]),
  ])
}

describe('hostile files over the real bridge', () => {
  it('answers each clearly, changes nothing and keeps serving', async () => {
    app = await startApp()
    const dir = join(app.home, 'Pictures', 'hostile')
    mkdirSync(dir, { recursive: true })
    execFileSync('mkfifo', [join(dir, 'pipe.jpg')])
    writeFileSync(join(dir, 'empty.gif'), '')
    writeFileSync(join(dir, 'bomb.gif'), gifBomb())
    symlinkSync('/dev/zero', join(dir, 'zero.hdr'))
    execFileSync('vips', ['black', join(dir, 'good.png'), '30', '20'])

    const cases: [string, string][] = [
      ['pipe.jpg', 'Erreur de chargement: the source is not a regular file'],
      ['zero.hdr', 'Erreur de chargement: the source is not a regular file'],
      ['empty.gif', 'Erreur de chargement: the file is empty'],
      ['bomb.gif', 'Erreur de chargement: the image is too large: 65535x65535 pixels is more than the limit of 1000000000 pixels'],
    ]
    for (const [name, error] of cases) {
      const answer = await app.invoke<Edited>('rotate_image', { path: join(dir, name), degrees: 90 })
      expect(answer, name).toEqual({ success: false, new_path: null, error })
    }
    const cacheDir = join(app.home, '.cache', 'com.yarvo.viewer', 'heic-cache')
    const thumbs = await app.invoke<Record<string, string>>('generate_thumbnails', {
      paths: [...cases.map(([name]) => join(dir, name)), join(dir, 'good.png')],
      cacheDir,
      thumbnailSize: 300,
    })
    expect(Object.keys(thumbs)).toEqual([join(dir, 'good.png')])
    const strip = await app.invoke<Edited>('strip_exif', { path: join(dir, 'pipe.jpg') })
    expect(strip.error).toBe('Error clearing metadata: NotRegularFile { message: "the source is not a regular file" }')
    const backup = await app.invoke<{ success: boolean; error: string }>('backup_file', {
      source: join(dir, 'pipe.jpg'),
      dest: join(app.home, '.cache', 'copy.jpg'),
    })
    expect(backup).toEqual({ success: false, error: 'Erreur copie: the source is not a regular file' })

    // The file service reads only regular files.
    for (const path of [join(dir, 'pipe.jpg'), '/dev/zero'])
      await expect(app.service('fs:read_file', { path })).rejects.toBe(`Cannot read ${path}: the source is not a regular file`)

    // Still serving, and the hostile files are as they were.
    const rotated = await app.invoke<Edited>('rotate_image', { path: join(dir, 'good.png'), degrees: 90 })
    expect(rotated.success).toBe(true)
    expect(statSync(join(dir, 'pipe.jpg')).isFIFO()).toBe(true)
    expect(statSync(join(dir, 'empty.gif')).size).toBe(0)
    expect(readFileSync(join(dir, 'bomb.gif'))).toEqual(gifBomb())
  })
})

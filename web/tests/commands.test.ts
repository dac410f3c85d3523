import { afterEach, describe, expect, it, vi } from 'vitest'
import * as commands from '../src/bridge/commands'

interface Sent {
  url: string
  args: Record<string, unknown>
  binary: [string, number][]
}

/** Answers every request with `reply` and records what was sent, decoding the byte envelope. */
function stubFetch(reply: () => Response): Sent[] {
  const sent: Sent[] = []
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    if (typeof init.body === 'string') {
      sent.push({ url, args: JSON.parse(init.body), binary: [] })
    } else {
      const bytes = init.body as Uint8Array
      const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true)
      const header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)))
      sent.push({ url, args: header.args, binary: header.binary })
    }
    return reply()
  })
  return sent
}

const json = (value: unknown) => () =>
  new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } })

const rect = { x: 1, y: 2, width: 30, height: 40 }
const adjust = { brightness: -5, contrast: 10, saturation: 0 }
const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xd9])
const edited = { success: true, new_path: '/p.jpg', error: null }
const done = { success: true, error: null }

// [call, command, JSON arguments, byte arguments, answer sent, answer expected]
const table: [() => Promise<unknown>, string, Record<string, unknown>, [string, number][], unknown, unknown][] = [
  [() => commands.logDebug('hi'), 'log_debug', { message: 'hi' }, [], null, undefined],
  [() => commands.getPendingFile(), 'get_pending_file', {}, [], '/a.jpg', '/a.jpg'],
  [() => commands.getPendingFile(), 'get_pending_file', {}, [], null, null],
  [() => commands.fileExists('/a'), 'file_exists', { path: '/a' }, [], true, true],
  [() => commands.isHidden('/a'), 'is_hidden', { path: '/a' }, [], false, false],
  [() => commands.getHiddenPaths(['/a', '/b']), 'get_hidden_paths', { paths: ['/a', '/b'] }, [], ['/b'], ['/b']],
  [() => commands.getFileSizes(['/a']), 'get_file_sizes', { paths: ['/a'] }, [], { '/a': 12 }, { '/a': 12 }],
  [
    () => commands.readDirectory('/d'),
    'read_directory',
    { path: '/d' },
    [],
    [{ name: 'a.jpg', isFile: true, isDirectory: false }],
    [{ name: 'a.jpg', isFile: true, isDirectory: false }],
  ],
  [
    () => commands.moveFiles(['/a'], '/d'),
    'move_files',
    { sources: ['/a'], destinationDir: '/d' },
    [],
    { success: true, moved: [{ source: '/a', destination: '/d/a' }], error: null },
    { success: true, moved: [{ source: '/a', destination: '/d/a' }], error: null },
  ],
  [() => commands.deleteToTrash('/a'), 'delete_to_trash', { path: '/a' }, [], done, done],
  [() => commands.backupFile('/a', '/c'), 'backup_file', { source: '/a', dest: '/c' }, [], done, done],
  [() => commands.restoreFile('/c', '/a'), 'restore_file', { source: '/c', dest: '/a' }, [], done, done],
  [
    () => commands.cleanupUndoCache('/u', 24),
    'cleanup_undo_cache',
    { cacheDir: '/u', maxAgeHours: 24 },
    [],
    done,
    done,
  ],
  [() => commands.hasBookmark('/d'), 'has_bookmark', { path: '/d' }, [], true, true],
  [() => commands.saveBookmark('/d'), 'save_bookmark', { path: '/d' }, [], done, done],
  [() => commands.removeBookmark('/d'), 'remove_bookmark', { path: '/d' }, [], done, done],
  [() => commands.restoreBookmarks(), 'restore_bookmarks', {}, [], done, done],
  [() => commands.getBookmarkedPaths(), 'get_bookmarked_paths', {}, [], ['/d'], ['/d']],
  [
    () => commands.generateThumbnails(['/a.jpg'], '/c', 200),
    'generate_thumbnails',
    { paths: ['/a.jpg'], cacheDir: '/c', thumbnailSize: 200 },
    [],
    { '/a.jpg': '/c/t.jpg' },
    { '/a.jpg': '/c/t.jpg' },
  ],
  [() => commands.printImage('/a'), 'print_image', { path: '/a' }, [], done, done],
  [() => commands.rotateImage('/p', -90), 'rotate_image', { path: '/p', degrees: -90 }, [], edited, edited],
  [() => commands.flipImage('/p', 'vertical'), 'flip_image', { path: '/p', direction: 'vertical' }, [], edited, edited],
  [() => commands.cropImage('/p', rect), 'crop_image', { path: '/p', ...rect }, [], edited, edited],
  [() => commands.adjustImage('/p', adjust), 'adjust_image', { path: '/p', ...adjust }, [], edited, edited],
  [
    () => commands.filterImage('/p', 'blur', 50),
    'filter_image',
    { path: '/p', filterType: 'blur', intensity: 50 },
    [],
    edited,
    edited,
  ],
  [
    () => commands.rotateHeicToJpeg('/p', 90, jpeg),
    'rotate_heic_to_jpeg',
    { path: '/p', degrees: 90 },
    [['jpegData', 4]],
    edited,
    edited,
  ],
  [
    () => commands.flipHeicToJpeg('/p', 'horizontal', jpeg.buffer),
    'flip_heic_to_jpeg',
    { path: '/p', direction: 'horizontal' },
    [['jpegData', 4]],
    edited,
    edited,
  ],
  [
    () => commands.cropHeicToJpeg('/p', rect, jpeg),
    'crop_heic_to_jpeg',
    { path: '/p', ...rect },
    [['jpegData', 4]],
    edited,
    edited,
  ],
  [
    () => commands.adjustHeicToJpeg('/p', adjust, jpeg),
    'adjust_heic_to_jpeg',
    { path: '/p', ...adjust },
    [['jpegData', 4]],
    edited,
    edited,
  ],
  [
    () => commands.filterHeicToJpeg('/p', 'sepia', 30, jpeg),
    'filter_heic_to_jpeg',
    { path: '/p', filterType: 'sepia', intensity: 30 },
    [['jpegData', 4]],
    edited,
    edited,
  ],
  [() => commands.stripExif('/p'), 'strip_exif', { path: '/p' }, [], edited, edited],
  [
    () => commands.editExif('/p', { Make: 'X', Model: null }),
    'edit_exif',
    { path: '/p', changes: { Make: 'X', Model: null } },
    [],
    edited,
    edited,
  ],
]

describe('command facade', () => {
  afterEach(() => vi.unstubAllGlobals())

  const cases = table.map(([call, name, args, binary, answer, expected]) => ({ call, name, args, binary, answer, expected }))

  it.each(cases)('sends $name with its keys and reads its answer', async ({ call, name, args, binary, answer, expected }) => {
    const requests = stubFetch(json(answer))
    expect(await call()).toEqual(expected)
    const kind = binary.length ? 'ipc-bin' : 'ipc'
    expect(requests).toEqual([{ url: `yarvo://localhost/${kind}/${name}`, args, binary }])
  })

  it('covers every command of the core once', () => {
    const names = new Set(table.map(([, name]) => name))
    names.add('read_file_bytes')
    expect(names.size).toBe(32)
  })

  it('answers read_file_bytes as the raw bytes, an empty file as an empty array', async () => {
    const replies = [new Uint8Array([0, 255, 1]), new Uint8Array()]
    const sent = stubFetch(
      () => new Response(replies.shift()!, { headers: { 'Content-Type': 'application/octet-stream' } }),
    )
    expect([...(await commands.readFileBytes('/a.bin'))]).toEqual([0, 255, 1])
    expect((await commands.readFileBytes('/e')).byteLength).toBe(0)
    expect(sent[0]).toEqual({ url: 'yarvo://localhost/ipc/read_file_bytes', args: { path: '/a.bin' }, binary: [] })
  })

  it('rejects with the refusal text', async () => {
    stubFetch(() => new Response('No such file or directory (os error 2)', { status: 400 }))
    await expect(commands.readDirectory('/gone')).rejects.toBe('No such file or directory (os error 2)')
  })

  it('gives a failed record with every member, null where the core wrote none', async () => {
    stubFetch(json({ success: false, new_path: null, error: 'HEIC_NOT_SUPPORTED' }))
    expect(await commands.rotateImage('/a.heic', 90)).toEqual({
      success: false,
      new_path: null,
      error: 'HEIC_NOT_SUPPORTED',
    })
  })

  it.each([
    ['entries missing members', [{}, { name: 'a', isFile: true }], [
      { name: '', isFile: false, isDirectory: false },
      { name: 'a', isFile: true, isDirectory: false },
    ]],
    ['a non-list', null, []],
  ])('reads a listing with %s', async (_, answer, expected) => {
    stubFetch(json(answer))
    expect(await commands.readDirectory('/d')).toEqual(expected)
  })
})

import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { startApp, stopAndRemove, type App } from './harness'

let app: App | undefined
afterEach(async () => {
  await stopAndRemove(app)
  app = undefined
})

// The answer exactly as the page received it, members in their order (written out in the page:
// the driver's own transfer of objects does not keep their order).
async function answer(command: string, args: Record<string, unknown>): Promise<string> {
  return app!.run<string>('return JSON.stringify(await bridge.invoke(args.command, args.args))', { command, args })
}

describe('moving, trashing and undo copies over the real bridge', () => {
  it('moves two images with one name clash into another folder, then trashes one', async () => {
    app = await startApp()
    const trip = join(app.home, 'Pictures', 'trip')
    const sorted = join(app.home, 'Pictures', 'sorted')
    mkdirSync(trip, { recursive: true })
    mkdirSync(sorted, { recursive: true })
    writeFileSync(join(trip, 'beach.jpg'), 'beach')
    writeFileSync(join(trip, 'dunes.jpg'), 'dunes')
    writeFileSync(join(sorted, 'beach.jpg'), 'another beach')

    expect(
      await answer('move_files', { sources: [join(trip, 'beach.jpg'), join(trip, 'dunes.jpg')], destinationDir: sorted }),
    ).toBe(
      JSON.stringify({
        success: true,
        moved: [
          { source: join(trip, 'beach.jpg'), destination: join(sorted, 'beach_1.jpg') },
          { source: join(trip, 'dunes.jpg'), destination: join(sorted, 'dunes.jpg') },
        ],
        error: null,
      }),
    )
    expect(readFileSync(join(sorted, 'beach.jpg'), 'utf8')).toBe('another beach')
    expect(readFileSync(join(sorted, 'beach_1.jpg'), 'utf8')).toBe('beach')
    expect(existsSync(join(trip, 'beach.jpg'))).toBe(false)

    expect(await answer('delete_to_trash', { path: join(sorted, 'dunes.jpg') })).toBe('{"success":true,"error":null}')
    expect(existsSync(join(sorted, 'dunes.jpg'))).toBe(false)
    expect(readFileSync(join(app.home, '.local/share/Trash/files/dunes.jpg'), 'utf8')).toBe('dunes')
    expect(existsSync(join(app.home, '.local/share/Trash/info/dunes.jpg.trashinfo'))).toBe(true)

    const missing = join(sorted, 'dunes.jpg')
    expect(await answer('delete_to_trash', { path: missing })).toBe(
      JSON.stringify({ success: false, error: `Error trashing file ${missing}: No such file or directory` }),
    )
    expect(await answer('move_files', { sources: [missing], destinationDir: join(sorted, 'nowhere') })).toBe(
      JSON.stringify({ success: false, moved: [], error: `Destination is not a directory: ${join(sorted, 'nowhere')}` }),
    )
  })

  it('takes an undo copy, puts it back and prunes the undo folder', async () => {
    app = await startApp()
    const photo = join(app.home, 'Pictures', 'photo.jpg')
    const copy = join(app.home, '.cache', 'com.yarvo.viewer', 'undo-cache', 'orig_1.jpg')
    writeFileSync(photo, 'before')

    expect(await answer('backup_file', { source: photo, dest: copy })).toBe('{"success":true,"error":null}')
    writeFileSync(photo, 'after')
    expect(await answer('restore_file', { source: copy, dest: photo })).toBe('{"success":true,"error":null}')
    expect(readFileSync(photo, 'utf8')).toBe('before')
    expect(existsSync(copy)).toBe(false)
    expect(await answer('restore_file', { source: copy, dest: photo })).toBe(
      JSON.stringify({ success: false, error: 'Erreur restauration: No such file or directory (os error 2)' }),
    )
    expect(await answer('cleanup_undo_cache', { cacheDir: join(app.home, '.cache', 'com.yarvo.viewer', 'undo-cache'), maxAgeHours: 24 })).toBe(
      '{"success":true,"error":null}',
    )
    expect(await answer('cleanup_undo_cache', { cacheDir: photo, maxAgeHours: 24 })).toBe(
      JSON.stringify({ success: false, error: 'Erreur lecture cache: Not a directory (os error 20)' }),
    )
  })
})

describe('bookmarks, metadata and printing over the real bridge', () => {
  it('keeps a folder bookmark across a restart and opens it again', async () => {
    const log = join(__dirname, '..', 'build', 'e2e-scratch', `debug-${process.pid}.log`)
    app = await startApp({ env: { YARVO_DEBUG_LOG: log } })
    const folder = join(app.home, 'Pictures')
    expect(await answer('save_bookmark', { path: folder })).toBe('{"success":true,"error":null}')
    expect(await app.invoke('has_bookmark', { path: folder })).toBe(true)
    const store = readFileSync(join(app.home, '.local/share/com.yarvo.viewer/bookmarks.json'), 'utf8')
    expect(store).toMatch(new RegExp(`^\\{\\n  "${folder.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}": "[A-Za-z0-9+/=]+"\\n\\}$`))

    const home = app.home
    await app.stop()
    app = await startApp({ home, env: { YARVO_DEBUG_LOG: log } })
    // The page restores the stored bookmarks once at its start.
    await app.browser.waitUntil(async () => (await app!.invoke<string[]>('get_bookmarked_paths')).length > 0, {
      timeout: 10_000,
    })
    expect(await app.invoke('get_bookmarked_paths')).toEqual([folder])
    expect(readFileSync(log, 'utf8')).toContain(
      `[Yarvo] SUCCESS: Restored bookmark access: ${folder} -> ${folder} (stale: false)\n` +
        '[Yarvo] restore_bookmarks completed: 1 restored, 0 errors\n',
    )
    // Restoring again opens the folder a second time; removing the bookmark closes one of them.
    expect(await answer('restore_bookmarks', {})).toBe('{"success":true,"error":null}')
    expect(await app.invoke('get_bookmarked_paths')).toEqual([folder, folder])
    expect(await answer('remove_bookmark', { path: folder })).toBe('{"success":true,"error":null}')
    expect(await app.invoke('get_bookmarked_paths')).toEqual([folder])
    expect(await app.invoke('has_bookmark', { path: folder })).toBe(false)
    rmSync(log, { force: true })
  })

  it('answers the metadata and print records', async () => {
    app = await startApp()
    const missing = join(app.home, 'Pictures', 'missing.jpg')
    expect(await answer('strip_exif', { path: missing })).toBe('{"success":false,"new_path":null,"error":"File not found"}')
    expect(await answer('edit_exif', { path: missing, changes: { Make: 'Canon', GPS: null } })).toBe(
      '{"success":false,"new_path":null,"error":"File not found"}',
    )
    const gif = join(app.home, 'Pictures', 'anim.gif')
    writeFileSync(gif, 'GIF89a')
    expect(await answer('strip_exif', { path: gif })).toBe(
      JSON.stringify({ success: false, new_path: null, error: 'Error clearing metadata: UnsupportedFileType { extension: "gif" }' }),
    )
    expect(await answer('print_image', { path: missing })).toBe(
      JSON.stringify({ success: false, error: `File not found: ${missing}` }),
    )
  })
})

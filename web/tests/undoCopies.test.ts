// The undo folder and its copies, and what a change that was not made leaves, on an editing page.
import { describe, expect, it, vi } from 'vitest'
import { startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { editState } from './support/editMocks'
import { UNDO } from './support/fakeEditCore'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const state = editState
const page = startEditingPage

useEditingPageLifecycle()

describe('undo folder', () => {
  it('is created when missing and pruned of copies older than 24 hours', async () => {
    const p = await page()
    expect([...state.folders]).toEqual([UNDO])
    expect(p.core.sent.find((s) => s.command === 'cleanup_undo_cache')?.args).toEqual({ cacheDir: UNDO, maxAgeHours: 24 })
  })

  it('without a cache folder: edits are applied but never recorded', async () => {
    state.cacheFails = true
    const p = await page()
    await p.editing.rotateRight()
    expect(p.core.files.get('/p/a.jpg')).toBe('rot90(a.jpg)')
    expect(p.core.undoCopies()).toEqual([])
    expect(p.history.canUndo.value).toBe(false)
    expect(p.editing.hasOriginalBackup.value).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Error initializing undo cache directory:', 'no cache folder')
  })
})

describe('failures the user is told about', () => {
  const rotate = (p: Awaited<ReturnType<typeof page>>) => p.editing.rotateRight()
  const exif = (p: Awaited<ReturnType<typeof page>>) => p.editing.handleEditExif({ Make: 'x' })
  it.each([
    ['an edit answered with a failure', rotate, 'failing', 'rotate_image', 'Rotation error:'],
    ['an edit request refused', rotate, 'refusing', 'rotate_image', 'Error rotating image:'],
    ['a metadata edit answered with a failure', exif, 'failing', 'edit_exif', 'Edit EXIF error:'],
    ['a metadata edit refused', exif, 'refusing', 'edit_exif', 'Error editing EXIF:'],
  ] as const)('%s: the user reads why, the change copy is removed, nothing is recorded', async (_case, run, how, command, logged) => {
    const p = await page()
    const error = 'Erreur de sauvegarde: /p/a.jpg: Permission denied (os error 13)'
    p.core[how].set(command, error)
    await run(p)
    expect(p.toasts).toEqual([`The image could not be changed: ${error}`])
    expect(console.error).toHaveBeenCalledWith(logged, error)
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    // Only the copy of the original is left in the undo folder.
    expect(p.core.undoCopies()).toEqual([p.editing.originalBackups.value.get('/p/a.jpg')])
    expect(p.history.canUndo.value).toBe(false)
    expect(p.images.value).toHaveLength(3)
  })

  it('an edit of a file that has gone: it leaves the list, and the user is told so', async () => {
    const p = await page()
    p.core.files.delete('/p/a.jpg')
    await p.editing.rotateRight()
    expect(p.toasts).toEqual(['This folder or file does not exist: /p/a.jpg'])
    expect(p.images.value.map((i) => i.path)).toEqual(['/p/b.jpg', '/p/c.jpg'])
    expect(p.shownText()).toBe('b.jpg')
    expect(p.core.undoCopies()).toEqual([])
  })

  it('a failed redo of a metadata edit tells the user, and stays to be redone', async () => {
    const p = await page()
    await p.editing.handleStripExif()
    await p.editing.performUndo()
    p.core.failing.set('strip_exif', 'Error clearing metadata: read-only')
    await p.editing.performRedo()
    expect(p.toasts).toEqual(['The image could not be changed: Error clearing metadata: read-only'])
    expect(p.history.canRedo.value).toBe(true)
    // The fresh copy of the redo that did not happen is removed.
    expect(p.core.undoCopies()).toEqual([p.editing.originalBackups.value.get('/p/a.jpg')])
  })

  it('a failed restore of the original tells the user', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.core.failing.set('restore_file', 'Erreur restauration: read-only')
    await p.editing.restoreOriginal()
    expect(p.toasts).toEqual(['The image could not be changed: Erreur restauration: read-only'])
  })
})

describe('two paths whose hashes collide', () => {
  it('keep separate original copies', async () => {
    const p = await page(['/photos/Aa.jpg', '/photos/BB.jpg'])
    await p.editing.rotateRight()
    p.currentIndex.value = 1
    await p.loadImage('/photos/BB.jpg')
    await p.editing.rotateRight()
    const backups = p.editing.originalBackups.value
    expect(backups.get('/photos/Aa.jpg')).not.toBe(backups.get('/photos/BB.jpg'))
    await p.editing.restoreOriginal()
    expect(p.core.files.get('/photos/BB.jpg')).toBe('BB.jpg')
    expect(p.core.files.get('/photos/Aa.jpg')).toBe('rot90(Aa.jpg)')
  })
})

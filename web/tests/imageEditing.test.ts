import { describe, expect, it, vi } from 'vitest'
import { pathHash } from '../src/lib/imageNames'
import { flush, startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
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

describe('recorded operations', () => {
  it('the first edit makes the original and a change copy, the second only a change copy', async () => {
    const p = await page(['/p/IMG_1.JPG'])
    const hash = pathHash('/p/IMG_1.JPG')
    await p.editing.rotateRight()
    const first = p.core.undoCopies()
    expect(first).toHaveLength(2)
    expect(first).toContain(`${UNDO}/orig_${hash}.JPG`)
    expect(first.every((name) => name.endsWith('.JPG'))).toBe(true)
    expect(first.find((n) => !n.includes('orig_'))).toMatch(new RegExp(`/${hash}_\\d+\\.JPG$`))
    await p.editing.flipVertical()
    expect(p.core.undoCopies()).toHaveLength(3)
    expect(p.history.undoStack.value.map((e) => [e.type, e.degrees ?? e.direction])).toEqual([
      ['rotate', 90],
      ['flip', 'vertical'],
    ])
    expect(p.editing.hasOriginalBackup.value).toBe(true)
    // Each change copy holds the state just before its change.
    const [r, f] = p.history.undoStack.value
    expect(p.core.files.get(r.cachedCopyPath)).toBe('IMG_1.JPG')
    expect(p.core.files.get(f.cachedCopyPath)).toBe('rot90(IMG_1.JPG)')
  })

  it.each([
    ['rotateLeft', 'rot-90(a.jpg)', { degrees: -90 }],
    ['flipHorizontal', 'flip-horizontal(a.jpg)', { direction: 'horizontal' }],
  ] as const)('%s changes the file, shows it again and rebuilds its thumbnail', async (member, text, data) => {
    const p = await page()
    await p.editing[member]()
    expect(p.core.files.get('/p/a.jpg')).toBe(text)
    expect(p.shownText()).toBe(text)
    expect(p.thumbnails.value['/p/a.jpg']).toBe(`thumb:${text}`)
    expect(p.history.undoStack.value[0]).toMatchObject(data)
  })

  it.each([
    ['performCrop', (e: any) => e.performCrop(1, 2, 30, 40), 'crop1,2,30,40(a.jpg)', { cropData: { x: 1, y: 2, width: 30, height: 40 } }],
    ['performAdjust', (e: any) => e.performAdjust(10, -5, 0), 'adjust10,-5,0(a.jpg)', { adjustData: { brightness: 10, contrast: -5, saturation: 0 } }],
    ['performFilter at intensity 0', (e: any) => e.performFilter('sepia', 0), 'sepia0(a.jpg)', { filterData: { filterType: 'sepia', intensity: 0 } }],
  ])('%s is sent and recorded with its data', async (_name, run, text, data) => {
    const p = await page()
    await run(p.editing)
    expect(p.core.files.get('/p/a.jpg')).toBe(text)
    expect(p.history.undoStack.value[0]).toMatchObject({ imagePath: '/p/a.jpg', ...data })
  })

  it('a failed change copy stops the edit and tells the user why', async () => {
    const p = await page()
    p.core.failing.set('backup_file', 'Erreur copie: No space left on device')
    await p.editing.rotateRight()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.core.names()).not.toContain('rotate_image')
    expect(p.history.canUndo.value).toBe(false)
    expect(p.toasts).toEqual([
      'The image was not changed: no undo copy could be made: Erreur copie: No space left on device',
    ])
    expect(console.error).toHaveBeenCalledWith('Backup failed:', 'Erreur copie: No space left on device')
  })

  it('a refused copy request stops the edit as well', async () => {
    const p = await page()
    p.core.refusing.set('backup_file', 'unable to reach the core')
    await p.editing.performAdjust(5, 5, 5)
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.toasts[0]).toContain('unable to reach the core')
  })

  it('a failed edit logs its error text and records nothing', async () => {
    const p = await page()
    p.core.failing.set('rotate_image', 'Erreur de chargement: bad data')
    await p.editing.rotateRight()
    expect(console.error).toHaveBeenCalledWith('Rotation error:', 'Erreur de chargement: bad data')
    expect(p.history.canUndo.value).toBe(false)
    expect(p.loads).toEqual(['/p/a.jpg'])
  })

  it('a refused edit request logs the failure text', async () => {
    const p = await page()
    p.core.refusing.set('flip_image', 'gone')
    await p.editing.flipHorizontal()
    expect(console.error).toHaveBeenCalledWith('Error flipping image:', 'gone')
    expect(p.history.canUndo.value).toBe(false)
  })

  it('runs quick operations one at a time: two rotations record two different states', async () => {
    const p = await page()
    const first = p.editing.rotateRight()
    const second = p.editing.rotateRight()
    await Promise.all([first, second])
    const [e1, e2] = p.history.undoStack.value
    expect(p.core.files.get(e1.cachedCopyPath)).toBe('a.jpg')
    expect(p.core.files.get(e2.cachedCopyPath)).toBe('rot90(a.jpg)')
    await p.editing.performUndo()
    await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
  })

  it('acts on the image that was current when it was started', async () => {
    const p = await page()
    p.core.holding.add('backup_file')
    const rotation = p.editing.rotateRight()
    await flush()
    p.currentIndex.value = 1
    await p.loadImage('/p/b.jpg')
    p.core.release()
    await rotation
    expect(p.core.files.get('/p/a.jpg')).toBe('rot90(a.jpg)')
    expect(p.core.files.get('/p/b.jpg')).toBe('b.jpg')
    // The picture shown stays the current one.
    expect(p.shownText()).toBe('b.jpg')
  })

  it('the 21st edit drops the oldest entry', async () => {
    const p = await page()
    for (let n = 0; n < 21; n++) await p.editing.rotateRight()
    expect(p.history.undoStack.value).toHaveLength(20)
    for (let n = 0; n < 20; n++) await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('rot90(a.jpg)')
  })
})

describe('undo and redo', () => {
  it('undo brings the file back, redo rotates again with a fresh copy', async () => {
    const p = await page()
    await p.editing.rotateRight()
    const copy = p.history.undoStack.value[0].cachedCopyPath
    await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.core.files.has(copy)).toBe(false)
    expect(p.shownText()).toBe('a.jpg')
    expect(p.thumbnails.value['/p/a.jpg']).toBe('thumb:a.jpg')
    expect(p.history.canRedo.value).toBe(true)
    await p.editing.performRedo()
    expect(p.core.files.get('/p/a.jpg')).toBe('rot90(a.jpg)')
    const entry = p.history.undoStack.value[0]
    expect(entry.cachedCopyPath).not.toBe(copy)
    expect(p.core.files.get(entry.cachedCopyPath)).toBe('a.jpg')
    // Redo records nothing new and takes no new original.
    expect(p.history.undoStack.value).toHaveLength(1)
    await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
  })

  it('a new edit after an undo empties the redo list', async () => {
    const p = await page()
    await p.editing.rotateRight()
    await p.editing.performUndo()
    await p.editing.flipVertical()
    expect(p.history.canRedo.value).toBe(false)
  })

  it('an undo whose copy has gone says so once and leaves that entry behind: the next undo reaches the older one', async () => {
    const p = await page()
    await p.editing.flipHorizontal()
    await p.editing.rotateRight()
    const [flip, turn] = p.history.undoStack.value
    p.core.files.delete(turn.cachedCopyPath)
    await p.editing.performUndo()
    expect(p.alerts).toEqual(['This change can no longer be undone: its undo copy is gone'])
    expect(p.history.undoStack.value).toEqual([flip])
    expect(p.history.canRedo.value).toBe(false)
    expect(p.core.files.get('/p/a.jpg')).toBe('rot90(flip-horizontal(a.jpg))')
    await p.editing.performUndo()
    expect(p.alerts).toHaveLength(1)
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.shownText()).toBe('a.jpg')
    expect(p.history.redoStack.value).toEqual([flip])
  })

  it('a failed undo whose copy is still there keeps the entry to be undone and alerts the user', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.core.failing.set('restore_file', 'Erreur restauration: Permission denied (os error 13)')
    await p.editing.performUndo()
    expect(p.alerts).toEqual(['Error undoing action: Erreur restauration: Permission denied (os error 13)'])
    expect(p.history.undoStack.value).toHaveLength(1)
    expect(p.history.canRedo.value).toBe(false)
  })

  it('a redo whose file has gone says so once and leaves that entry behind: the next redo reaches the other one', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.currentIndex.value = 1
    await p.loadImage('/p/b.jpg')
    await p.editing.flipVertical()
    await p.editing.performUndo()
    await p.editing.performUndo()
    p.core.files.delete('/p/a.jpg')
    await p.editing.performRedo()
    expect(p.toasts).toEqual(['This folder or file does not exist: /p/a.jpg'])
    expect(p.images.value.map((i) => i.path)).toEqual(['/p/b.jpg', '/p/c.jpg'])
    expect(p.history.undoStack.value).toEqual([])
    expect(p.history.redoStack.value.map((e) => e.imagePath)).toEqual(['/p/b.jpg'])
    await p.editing.performRedo()
    expect(p.core.files.get('/p/b.jpg')).toBe('flip-vertical(b.jpg)')
    expect(p.toasts).toHaveLength(1)
  })

  it('a redo whose fresh copy fails changes nothing and stays to be redone', async () => {
    const p = await page()
    await p.editing.rotateRight()
    await p.editing.performUndo()
    p.core.failing.set('backup_file', 'Erreur copie: disk full')
    await p.editing.performRedo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.history.canRedo.value).toBe(true)
    expect(p.history.canUndo.value).toBe(false)
    expect(p.toasts).toHaveLength(1)
  })

  it('a redo whose edit fails stays to be redone', async () => {
    const p = await page()
    await p.editing.rotateRight()
    await p.editing.performUndo()
    p.core.failing.set('rotate_image', 'Erreur de sauvegarde: read-only')
    await p.editing.performRedo()
    expect(p.history.canRedo.value).toBe(true)
    expect(p.history.canUndo.value).toBe(false)
  })

  it('undo makes the entry’s image current again', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.currentIndex.value = 2
    await p.loadImage('/p/c.jpg')
    await p.editing.performUndo()
    expect(p.currentIndex.value).toBe(0)
    expect(p.shownText()).toBe('a.jpg')
  })

  it('undo after another folder was opened restores the file and changes nothing on screen', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.core.files.set('/q/x.jpg', 'x.jpg')
    p.images.value = [{ name: 'x.jpg', path: '/q/x.jpg' }]
    p.currentIndex.value = 0
    await p.loadImage('/q/x.jpg')
    const loads = p.loads.length
    await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.loads).toHaveLength(loads)
    expect(p.shownText()).toBe('x.jpg')
  })

  it('redo of an image the shown list does not hold changes that file only', async () => {
    const p = await page()
    await p.editing.rotateRight()
    await p.editing.performUndo()
    p.core.files.set('/q/x.jpg', 'x.jpg')
    p.images.value = [{ name: 'x.jpg', path: '/q/x.jpg' }]
    p.currentIndex.value = 0
    await p.loadImage('/q/x.jpg')
    await p.editing.performRedo()
    expect(p.core.files.get('/p/a.jpg')).toBe('rot90(a.jpg)')
    expect(p.core.files.get('/q/x.jpg')).toBe('x.jpg')
    expect(p.shownText()).toBe('x.jpg')
    expect(p.history.canUndo.value).toBe(true)
  })

  it('undo of an image a filter hides rebuilds its thumbnail and keeps the current image', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.hidden.value = new Set(['/p/a.jpg'])
    p.currentIndex.value = 0
    await p.loadImage('/p/b.jpg')
    await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    expect(p.thumbnails.value['/p/a.jpg']).toBe('thumb:a.jpg')
    expect(p.currentImage.value?.path).toBe('/p/b.jpg')
    expect(p.shownText()).toBe('b.jpg')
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

describe('restore original', () => {
  it.each([
    [true, 'a.jpg', false],
    [false, 'flip-vertical(flip-horizontal(rot90(a.jpg)))', true],
  ])('answered %s after three edits', async (answer, text, kept) => {
    const p = await page()
    await p.editing.rotateRight()
    await p.editing.flipHorizontal()
    await p.editing.flipVertical()
    await p.editing.rotateRight()
    await p.editing.performUndo()
    state.askAnswer = answer
    await p.editing.restoreOriginal()
    expect(state.asks).toEqual([
      {
        message: 'Restore image to its original state? All changes will be lost.',
        options: { title: 'Restore original', kind: 'warning', okLabel: 'Restore original', cancelLabel: 'Cancel' },
      },
    ])
    expect(p.core.files.get('/p/a.jpg')).toBe(text)
    expect(p.editing.hasOriginalBackup.value).toBe(kept)
    expect(p.history.canUndo.value).toBe(kept)
    expect(p.history.canRedo.value).toBe(kept)
    if (answer) expect(p.shownText()).toBe('a.jpg')
  })

  it('takes a new original copy at the next edit', async () => {
    const p = await page()
    await p.editing.rotateRight()
    await p.editing.restoreOriginal()
    await p.editing.flipVertical()
    const orig = p.editing.originalBackups.value.get('/p/a.jpg')!
    expect(p.core.files.get(orig)).toBe('a.jpg')
  })

  it.each([
    ['answered with a failure', async () => ({ success: false, error: 'No space left on device' })],
    ['refused', async () => Promise.reject('No space left on device')],
  ])('an original copy %s is not recorded and is taken at the next edit', async (_how, failure) => {
    const p = await page()
    const backupFile = p.core.commands.backupFile
    let failing = true
    p.core.commands.backupFile = (source: string, dest: string) =>
      failing && dest.includes('/orig_') ? failure() : backupFile(source, dest)
    await p.editing.rotateRight()
    expect([p.core.files.get('/p/a.jpg'), p.editing.hasOriginalBackup.value]).toEqual(['rot90(a.jpg)', false])
    failing = false
    await p.editing.flipVertical()
    expect(p.editing.hasOriginalBackup.value).toBe(true)
    expect(p.core.files.get(p.editing.originalBackups.value.get('/p/a.jpg')!)).toBe('rot90(a.jpg)')
  })

  it('is not offered without an original copy', async () => {
    const p = await page()
    await p.editing.restoreOriginal()
    expect(state.asks).toEqual([])
  })

  it('logs a failed restore and keeps history and copy', async () => {
    const p = await page()
    await p.editing.rotateRight()
    p.core.failing.set('restore_file', 'Erreur restauration: denied')
    await p.editing.restoreOriginal()
    expect(console.error).toHaveBeenCalledWith('Restore original failed:', 'Erreur restauration: denied')
    expect(p.editing.hasOriginalBackup.value).toBe(true)
    expect(p.history.canUndo.value).toBe(true)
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

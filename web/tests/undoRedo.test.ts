// Undo, redo and restore original over the history, on an editing page.
import { describe, expect, it, vi } from 'vitest'
import { startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { editState } from './support/editMocks'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const state = editState
const page = startEditingPage

useEditingPageLifecycle()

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

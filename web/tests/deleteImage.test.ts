// The move to the Trash and its dialog, on an editing page.
import { describe, expect, it, vi } from 'vitest'
import { flush, startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { editState } from './support/editMocks'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const names = (p: { images: { value: { name: string }[] } }) => p.images.value.map((i) => i.name)
const page = startEditingPage
const key = (k: string) => new KeyboardEvent('keydown', { key: k, cancelable: true })

useEditingPageLifecycle()

describe('delete', () => {
  it('opens the dialog with Delete highlighted; arrows switch, Enter on Cancel closes it', async () => {
    const p = await page()
    p.editing.promptDeleteImage()
    expect(p.editing.showConfirmDelete.value).toBe(true)
    expect(p.editing.confirmDeleteFocusIndex.value).toBe(1)
    const right = key('ArrowRight')
    expect(p.editing.handleEditingKey(right)).toBe(true)
    expect(right.defaultPrevented).toBe(true)
    expect(p.editing.confirmDeleteFocusIndex.value).toBe(0)
    p.editing.handleEditingKey(key('Enter'))
    await p.editing.whenIdle()
    expect(p.editing.showConfirmDelete.value).toBe(false)
    expect(p.core.trash).toEqual([])
  })

  it.each([
    ['Escape', false],
    ['Enter', true],
    ['x', null],
  ])('key %s in the dialog', async (k, deleted) => {
    const p = await page()
    p.editing.promptDeleteImage()
    expect(p.editing.handleEditingKey(key(k))).toBe(true)
    await p.editing.whenIdle()
    expect(p.core.trash.length).toBe(deleted ? 1 : 0)
    expect(p.editing.showConfirmDelete.value).toBe(deleted === null)
  })

  it('moves the image to the Trash at once when the confirmation is skipped', async () => {
    const p = await page()
    p.skipDeleteConfirmation.value = true
    p.editing.promptDeleteImage()
    await p.editing.whenIdle()
    expect(p.editing.showConfirmDelete.value).toBe(false)
    expect(p.core.trash.map((t) => t.path)).toEqual(['/p/a.jpg'])
  })

  it.each([
    ['the first: its follower takes its place', 0, ['b.jpg', 'c.jpg'], 0, 'b.jpg'],
    ['the last: the new last is shown', 2, ['a.jpg', 'b.jpg'], 1, 'b.jpg'],
  ])('deleting %s', async (_name, index, left, current, shown) => {
    const p = await page()
    p.currentIndex.value = index
    await p.loadImage(p.filteredImages.value[index].path)
    await p.editing.deleteImage()
    expect(names(p)).toEqual(left)
    expect(p.currentIndex.value).toBe(current)
    expect(p.shownText()).toBe(shown)
  })

  it('deleting the only image empties the viewer', async () => {
    const p = await page(['/p/a.jpg'])
    await p.editing.deleteImage()
    expect(p.images.value).toEqual([])
    expect(p.currentImageSrc.value).toBeNull()
    expect(p.currentIndex.value).toBe(0)
  })

  it('undo puts the file back at its old place; redo moves it to the Trash again', async () => {
    const p = await page()
    p.currentIndex.value = 1
    await p.loadImage('/p/b.jpg')
    p.thumbnails.value['/p/b.jpg'] = 'thumb:b.jpg'
    await p.editing.deleteImage()
    expect(p.thumbnails.value['/p/b.jpg']).toBeUndefined()
    expect(p.history.undoStack.value[0]).toMatchObject({ type: 'delete', imageIndex: 1, imageName: 'b.jpg' })
    await p.editing.performUndo()
    expect(p.core.files.get('/p/b.jpg')).toBe('b.jpg')
    expect(names(p)).toEqual(['a.jpg', 'b.jpg', 'c.jpg'])
    expect(p.currentImage.value?.path).toBe('/p/b.jpg')
    expect(p.shownText()).toBe('b.jpg')
    await p.editing.performRedo()
    expect(names(p)).toEqual(['a.jpg', 'c.jpg'])
    expect(p.core.files.has('/p/b.jpg')).toBe(false)
    expect(p.core.trash.map((t) => t.path)).toEqual(['/p/b.jpg', '/p/b.jpg'])
    await p.editing.performUndo()
    expect(p.core.files.get('/p/b.jpg')).toBe('b.jpg')
  })

  it('undo re-inserts at the end of a list that has become shorter', async () => {
    const p = await page()
    p.currentIndex.value = 2
    await p.loadImage('/p/c.jpg')
    await p.editing.deleteImage()
    p.images.value.splice(0, 2)
    await p.editing.performUndo()
    expect(names(p)).toEqual(['c.jpg'])
  })

  it('undo puts back an image deleted while a filter hid others at its place in the whole list', async () => {
    const p = await page(['/p/a.jpg', '/p/b.png', '/p/c.jpg'])
    p.hidden.value = new Set(['/p/b.png'])
    p.currentIndex.value = 1
    await p.loadImage('/p/c.jpg')
    await p.editing.deleteImage()
    p.hidden.value = new Set()
    await p.editing.performUndo()
    expect(names(p)).toEqual(['a.jpg', 'b.png', 'c.jpg'])
  })

  it('removes the list entry by its path after the answer, whatever moved meanwhile', async () => {
    const p = await page()
    p.currentIndex.value = 1
    await p.loadImage('/p/b.jpg')
    editState.core!.holding.add('delete_to_trash')
    const deleting = p.editing.deleteImage()
    await flush()
    await flush()
    p.images.value.unshift({ name: 'new.jpg', path: '/p/new.jpg' })
    p.currentIndex.value = 2
    editState.core!.release()
    await deleting
    expect(names(p)).toEqual(['new.jpg', 'a.jpg', 'c.jpg'])
  })

  it.each([
    ['answered failure', 'failing', 'Delete error:', 'Error deleting image: Trash not available'],
    ['refused', 'refusing', 'Error deleting image:', 'Error deleting image: Trash not available'],
  ] as const)('a delete %s alerts and leaves the list', async (_name, how, logged, alerted) => {
    const p = await page()
    editState.core![how].set('delete_to_trash', 'Trash not available')
    await p.editing.deleteImage()
    expect(p.alerts).toEqual([alerted])
    expect(console.error).toHaveBeenCalledWith(logged, 'Trash not available')
    expect(names(p)).toEqual(['a.jpg', 'b.jpg', 'c.jpg'])
    expect(p.history.canUndo.value).toBe(false)
    // The copy taken for the delete that did not happen is removed.
    expect(p.core.undoCopies()).toEqual([])
  })

  it('the dialog names and deletes the image it was opened for, whatever is current when it is confirmed', async () => {
    const p = await page()
    p.editing.promptDeleteImage()
    expect(p.editing.deleteTargetName.value).toBe('a.jpg')
    // The show (or anything else) moves on behind the dialog.
    p.currentIndex.value = 1
    await p.loadImage('/p/b.jpg')
    expect(p.editing.deleteTargetName.value).toBe('a.jpg')
    p.editing.handleEditingKey(key('Enter'))
    await p.editing.whenIdle()
    expect(p.core.trash.map((t) => t.path)).toEqual(['/p/a.jpg'])
    expect(names(p)).toEqual(['b.jpg', 'c.jpg'])
    expect(p.currentImage.value?.path).toBe('/p/b.jpg')
    expect(p.shownText()).toBe('b.jpg')
  })

  it.each([
    ['before the delete', false],
    ['while the Trash is asked', true],
  ])('deleting a file that has gone %s: it leaves the list and the user is told so', async (_case, late) => {
    const p = await page()
    if (late) p.core.holding.add('delete_to_trash')
    else p.core.files.delete('/p/a.jpg')
    const deleting = p.editing.deleteImage()
    if (late) {
      while (p.core.waitingCount() === 0) await flush()
      p.core.files.delete('/p/a.jpg')
      p.core.release()
    }
    await deleting
    expect(p.toasts).toEqual(['This folder or file does not exist: /p/a.jpg'])
    expect(p.alerts).toEqual([])
    expect(names(p)).toEqual(['b.jpg', 'c.jpg'])
    expect(p.shownText()).toBe('b.jpg')
    expect(p.history.canUndo.value).toBe(false)
    expect(p.core.undoCopies()).toEqual([])
  })

  it('a failed copy keeps the image out of the Trash', async () => {
    const p = await page()
    editState.core!.failing.set('backup_file', 'Erreur copie: quota')
    await p.editing.deleteImage()
    expect(p.core.trash).toEqual([])
    expect(p.toasts).toHaveLength(1)
  })

  it('redo of a delete whose image is not in the shown list trashes that file, not the current one', async () => {
    const p = await page()
    await p.editing.deleteImage()
    await p.editing.performUndo()
    p.hidden.value = new Set(['/p/a.jpg'])
    p.currentIndex.value = 0
    await p.loadImage('/p/b.jpg')
    await p.editing.performRedo()
    expect(p.core.trash.map((t) => t.path)).toEqual(['/p/a.jpg', '/p/a.jpg'])
    expect(p.core.files.get('/p/b.jpg')).toBe('b.jpg')
    expect(p.currentImage.value?.path).toBe('/p/b.jpg')
    expect(names(p)).toEqual(['b.jpg', 'c.jpg'])
  })
})

import { describe, expect, it, vi } from 'vitest'
import { flush, startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { editState } from './support/editMocks'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const names = (p: { images: { value: { name: string }[] } }) => p.images.value.map((i) => i.name)

const page = startEditingPage

useEditingPageLifecycle()

const key = (k: string) => new KeyboardEvent('keydown', { key: k, cancelable: true })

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

describe('HEIC pictures', () => {
  it.each(['photo.HEIC', 'photo.heic', 'photo.heif', 'photo.HEIF'])(
    'an edit of %s writes the JPEG beside it from its own picture, and the list entry names it',
    async (name) => {
      const p = await page([`/p/${name}`, '/p/z.jpg'])
      await p.editing.rotateRight()
      expect(p.core.sent.map((s) => s.command)).not.toContain('rotate_image')
      const sent = p.core.sent.find((s) => s.command === 'rotate_heic_to_jpeg')!
      expect(new TextDecoder().decode(sent.args.jpegData as Uint8Array)).toBe(`jpeg<${name}>`)
      expect(p.core.files.get(`/p/${name}`)).toBe(name)
      expect(p.core.files.get('/p/photo.jpg')).toBe(`rot90(jpeg<${name}>)`)
      expect(p.images.value[0]).toEqual({ name: 'photo.jpg', path: '/p/photo.jpg' })
      expect(p.thumbnails.value['/p/photo.jpg']).toBe(`thumb:rot90(jpeg<${name}>)`)
      expect(p.history.undoStack.value[0]).toMatchObject({
        imagePath: '/p/photo.jpg',
        heicSource: { path: `/p/${name}`, name },
      })
    },
  )

  it('an edit takes the HEIC picture from the file itself, not from what the stage shows', async () => {
    const p = await page(['/p/photo.HEIC', '/p/z.jpg'])
    // The stage still shows another file's picture while photo.HEIC is the current image.
    await p.loadImage('/p/z.jpg')
    expect(p.currentImage.value?.path).toBe('/p/photo.HEIC')
    await p.editing.rotateRight()
    const sent = p.core.sent.find((s) => s.command === 'rotate_heic_to_jpeg')!
    expect(new TextDecoder().decode(sent.args.jpegData as Uint8Array)).toBe('jpeg<photo.HEIC>')
    expect(p.core.files.get('/p/photo.jpg')).toBe('rot90(jpeg<photo.HEIC>)')
  })

  it('undo sends the JPEG to the Trash and brings the HEIC entry back; redo runs the variant again', async () => {
    const p = await page(['/p/photo.HEIC', '/p/z.jpg'])
    p.thumbnails.value['/p/photo.HEIC'] = 'thumb:heic'
    await p.editing.rotateRight()
    await p.editing.performUndo()
    expect(p.core.trash.map((t) => t.path)).toEqual(['/p/photo.jpg'])
    expect(p.core.files.has('/p/photo.jpg')).toBe(false)
    expect(p.images.value[0]).toEqual({ name: 'photo.HEIC', path: '/p/photo.HEIC' })
    expect(p.currentImage.value?.path).toBe('/p/photo.HEIC')
    expect(p.shownText()).toBe('jpeg<photo.HEIC>')
    expect(p.thumbnails.value['/p/photo.HEIC']).toBe('thumb:heic')
    expect(p.thumbnails.value['/p/photo.jpg']).toBeUndefined()
    await p.editing.performRedo()
    expect(p.core.files.get('/p/photo.jpg')).toBe('rot90(jpeg<photo.HEIC>)')
    expect(p.images.value[0].path).toBe('/p/photo.jpg')
    await p.editing.performUndo()
    expect(p.images.value[0].path).toBe('/p/photo.HEIC')
  })

  it('a later in-place edit of the JPEG is undone first, then the HEIC change', async () => {
    const p = await page(['/p/photo.heic'])
    await p.editing.rotateRight()
    await p.editing.flipVertical()
    expect(p.core.files.get('/p/photo.jpg')).toBe('flip-vertical(rot90(jpeg<photo.heic>))')
    await p.editing.performUndo()
    expect(p.core.files.get('/p/photo.jpg')).toBe('rot90(jpeg<photo.heic>)')
    await p.editing.performUndo()
    expect(p.images.value[0].path).toBe('/p/photo.heic')
    await p.editing.performRedo()
    await p.editing.performRedo()
    expect(p.core.files.get('/p/photo.jpg')).toBe('flip-vertical(rot90(jpeg<photo.heic>))')
  })

  it('a redo that writes under another name carries the later entries along', async () => {
    const p = await page(['/p/photo.heic'])
    await p.editing.rotateRight()
    await p.editing.flipVertical()
    await p.editing.performUndo()
    await p.editing.performUndo()
    p.core.files.set('/p/photo.jpg', 'someone else’s file')
    await p.editing.performRedo()
    expect(p.images.value[0].path).toBe('/p/photo_1.jpg')
    await p.editing.performRedo()
    expect(p.core.files.get('/p/photo_1.jpg')).toBe('flip-vertical(rot90(jpeg<photo.heic>))')
    expect(p.core.files.get('/p/photo.jpg')).toBe('someone else’s file')
  })

  it('two quick edits of a HEIC picture: the second edits the JPEG the first wrote', async () => {
    const p = await page(['/p/photo.heic'])
    await Promise.all([p.editing.rotateRight(), p.editing.rotateRight()])
    expect(p.core.files.get('/p/photo.jpg')).toBe('rot90(rot90(jpeg<photo.heic>))')
    expect(p.core.files.has('/p/photo_1.jpg')).toBe(false)
  })

  it('a metadata edit changes the HEIC file itself and keeps the entry', async () => {
    const p = await page(['/p/photo.heic'])
    await p.editing.handleStripExif()
    expect(p.core.files.get('/p/photo.heic')).toBe('strip(photo.heic)')
    expect(p.images.value[0].path).toBe('/p/photo.heic')
  })
})

describe('metadata and printing', () => {
  it('an edit is recorded, closes the form, shows the image again; undo and redo', async () => {
    const p = await page()
    p.editing.toggleExifEdit()
    expect(p.editing.exifEditMode.value).toBe(true)
    await p.editing.handleEditExif({ Make: 'Yarvo', Model: null })
    expect(p.core.files.get('/p/a.jpg')).toBe('exif{"Make":"Yarvo","Model":null}(a.jpg)')
    expect(p.editing.exifEditMode.value).toBe(false)
    expect(p.history.undoStack.value[0]).toMatchObject({ type: 'exif', exifAction: 'edit', exifChanges: { Make: 'Yarvo', Model: null } })
    await p.editing.performUndo()
    expect(p.core.files.get('/p/a.jpg')).toBe('a.jpg')
    await p.editing.performRedo()
    expect(p.core.files.get('/p/a.jpg')).toBe('exif{"Make":"Yarvo","Model":null}(a.jpg)')
  })

  it('a failed edit keeps the form open and records nothing', async () => {
    const p = await page()
    p.editing.toggleExifEdit()
    editState.core!.failing.set('edit_exif', 'Error writing metadata: read-only')
    await p.editing.handleEditExif({ Make: 'x' })
    expect(p.editing.exifEditMode.value).toBe(true)
    expect(console.error).toHaveBeenCalledWith('Edit EXIF error:', 'Error writing metadata: read-only')
    expect(p.history.canUndo.value).toBe(false)
  })

  it('prints the current image, after the edits started before', async () => {
    const p = await page()
    void p.editing.rotateRight()
    await p.editing.printImage()
    expect(p.core.names().slice(-2)).toEqual(['rotate_image', 'print_image'])
  })
})

// The metadata form, edit and strip, on an editing page.
import { describe, expect, it, vi } from 'vitest'
import { startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { editState } from './support/editMocks'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const page = startEditingPage

useEditingPageLifecycle()

describe('metadata', () => {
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
})

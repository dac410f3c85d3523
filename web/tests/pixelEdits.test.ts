// The pixel operations and their HEIC variants, on an editing page.
import { describe, expect, it, vi } from 'vitest'
import { pathHash } from '../src/lib/imageNames'
import { flush, startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { UNDO } from './support/fakeEditCore'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const page = startEditingPage

useEditingPageLifecycle()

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

import { describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { adjustPixels, grayscalePixels, type PixelFrame } from '../src/lib/pixelPreview'
import { createInlineRenderer } from '../src/lib/previewRenderer'
import { createEditingPage, startEditingPage, useEditingPageLifecycle } from './support/editingHarness'
import { editState } from './support/editMocks'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

// The shown picture's pixels, as the canvas would read them: a 2 × 1 picture, one pixel half
// transparent.
const pixels = vi.hoisted(() => ({ frame: null as PixelFrame | null, reads: [] as [number, number][] }))
vi.mock('../src/lib/imagePixels', () => ({
  readImagePixels: (_img: unknown, width: number, height: number) => {
    pixels.reads.push([width, height])
    return pixels.frame
  },
}))

const BASE = () => ({ width: 2, height: 1, data: new Uint8ClampedArray([255, 0, 0, 255, 20, 40, 60, 128]) })

/** A picture element of 1000 × 800 drawn at zoom 0.5 with its top-left corner at (200, 100). */
function pictureElement() {
  const img = document.createElement('img')
  Object.defineProperty(img, 'naturalWidth', { value: 1000 })
  Object.defineProperty(img, 'naturalHeight', { value: 800 })
  img.getBoundingClientRect = () => ({ left: 200, top: 100, width: 500, height: 400, right: 700, bottom: 500, x: 200, y: 100, toJSON() {} }) as DOMRect
  return img
}

const mouse = (type: string, clientX: number, clientY: number) =>
  new MouseEvent(type, { clientX, clientY, bubbles: true, cancelable: true })

const page = () =>
  startEditingPage(['/p/a.jpg', '/p/b.jpg'], {
    imageSize: ref({ width: 1000, height: 800 }),
    zoom: ref(0.5),
    mainImageRef: ref(pictureElement()),
    createRenderer: createInlineRenderer,
  })

useEditingPageLifecycle(() => {
  pixels.frame = BASE()
  pixels.reads = []
})

describe('crop mode', () => {
  it('starts with the 80 % box, fits the ratios and applies in the picture’s pixels', async () => {
    const p = await page()
    const e = p.editing
    e.enterCropMode()
    expect(e.cropMode.value).toBe(true)
    expect(e.cropSelection.value).toEqual({ x: 50, y: 40, width: 400, height: 320 })
    e.setCropRatio(16 / 9)
    expect(e.cropSelection.value).toEqual({ x: 50, y: 87.5, width: 400, height: 225 })
    e.setCropRatio(1)
    expect(e.cropSelection.value).toEqual({ x: 50, y: 0, width: 400, height: 400 })
    e.setCropRatio(-1)
    expect(e.cropSelection.value).toEqual({ x: 50, y: 40, width: 400, height: 320 })
    e.setCropRatio(null)
    expect(e.cropRatio.value).toBeNull()
    await e.applyCrop()
    expect(e.cropMode.value).toBe(false)
    expect(editState.core!.sent.find((s) => s.command === 'crop_image')?.args).toEqual({
      path: '/p/a.jpg', x: 100, y: 80, width: 800, height: 640,
    })
    expect(p.history.undoStack.value[0].cropData).toEqual({ x: 100, y: 80, width: 800, height: 640 })
  })

  it('keeps the box on the same part of the picture when the picture is fitted again at another size', async () => {
    const zoom = ref(0.5)
    const p = await startEditingPage(['/p/a.jpg'], {
      imageSize: ref({ width: 1000, height: 800 }),
      zoom,
      mainImageRef: ref(pictureElement()),
      createRenderer: createInlineRenderer,
    })
    const e = p.editing
    e.enterCropMode()
    e.setCropRatio(1)
    expect(e.cropSelection.value).toEqual({ x: 50, y: 0, width: 400, height: 400 })
    zoom.value = 0.25 // the bar takes room: the picture is shown at 250 × 200
    await nextTick()
    expect(e.cropSelection.value).toEqual({ x: 25, y: 0, width: 200, height: 200 })
    e.handleCropMouseDown(mouse('mousedown', 0, 0), 'se')
    document.dispatchEvent(mouse('mousemove', -50, -50))
    document.dispatchEvent(mouse('mouseup', -50, -50))
    expect(e.cropSelection.value).toEqual({ x: 25, y: 0, width: 150, height: 150 })
    await e.applyCrop()
    expect(editState.core!.sent.find((s) => s.command === 'crop_image')?.args).toEqual({
      path: '/p/a.jpg', x: 100, y: 0, width: 600, height: 600,
    })
  })

  it('a click without a move makes a 0 × 0 box that Apply ignores; a drag then draws', async () => {
    const p = await page()
    const e = p.editing
    e.enterCropMode()
    const down = mouse('mousedown', 300, 150)
    e.handleCropDrawStart(down)
    expect(down.defaultPrevented).toBe(true)
    document.dispatchEvent(mouse('mouseup', 300, 150))
    expect(e.cropSelection.value).toEqual({ x: 100, y: 50, width: 0, height: 0 })
    await e.applyCrop()
    e.handleEditingKey(new KeyboardEvent('keydown', { key: 'Enter' }))
    await e.whenIdle()
    expect(e.cropMode.value).toBe(true)
    expect(editState.core!.names()).not.toContain('crop_image')
    e.handleCropDrawStart(mouse('mousedown', 300, 150))
    document.dispatchEvent(mouse('mousemove', 300, 150))
    expect(e.cropSelection.value).toEqual({ x: 100, y: 50, width: 1, height: 1 })
    document.dispatchEvent(mouse('mousemove', 260, 130))
    expect(e.cropSelection.value).toEqual({ x: 60, y: 30, width: 40, height: 20 })
    document.dispatchEvent(mouse('mouseup', 260, 130))
    document.dispatchEvent(mouse('mousemove', 0, 0))
    expect(e.cropSelection.value).toEqual({ x: 60, y: 30, width: 40, height: 20 })
  })

  it('clamps the drawing anchor into the picture', async () => {
    const p = await page()
    p.editing.enterCropMode()
    p.editing.handleCropDrawStart(mouse('mousedown', 900, 50))
    expect(p.editing.cropSelection.value).toEqual({ x: 500, y: 0, width: 0, height: 0 })
  })

  it('moves the box and drags a corner through the document’s mouse events', async () => {
    const p = await page()
    const e = p.editing
    e.enterCropMode()
    e.handleCropMouseDown(mouse('mousedown', 400, 300), 'move')
    document.dispatchEvent(mouse('mousemove', 1000, 1000))
    expect(e.cropSelection.value).toEqual({ x: 100, y: 80, width: 400, height: 320 })
    document.dispatchEvent(mouse('mouseup', 0, 0))
    e.handleCropMouseDown(mouse('mousedown', 700, 500), 'se')
    expect(e.activeHandle.value).toBe('se')
    document.dispatchEvent(mouse('mousemove', 100, 100))
    expect(e.cropSelection.value).toEqual({ x: 100, y: 80, width: 10, height: 10 })
    document.dispatchEvent(mouse('mouseup', 0, 0))
    expect(e.activeHandle.value).toBeNull()
  })

  it('Escape leaves without cropping', async () => {
    const p = await page()
    p.editing.enterCropMode()
    expect(p.editing.handleEditingKey(new KeyboardEvent('keydown', { key: 'Escape' }))).toBe(true)
    expect(p.editing.cropMode.value).toBe(false)
    expect(editState.core!.names()).not.toContain('crop_image')
  })
})

describe('adjust mode', () => {
  it('takes the picture’s pixels at the size it is shown at, and previews nothing before a change', async () => {
    const p = await page()
    p.editing.enterAdjustMode()
    expect(pixels.reads).toEqual([[500, 400]])
    await p.editing.previewSettled()
    expect(p.editing.previewFrame.value).toBeNull()
  })

  it('previews by the adjustment formula, keeping transparency', async () => {
    const p = await page()
    const e = p.editing
    e.enterAdjustMode()
    e.adjustValues.value = { brightness: 30, contrast: 20, saturation: -40 }
    e.updateAdjustPreview()
    await e.previewSettled()
    const expected = adjustPixels(BASE().data, { brightness: 30, contrast: 20, saturation: -40 })
    expect([...e.previewFrame.value!.data]).toEqual([...expected])
    expect(e.previewFrame.value!.data[7]).toBe(128)
  })

  it.each([
    ['Cancel', (e: any) => e.exitAdjustMode()],
    ['all values back to 0 and Apply', async (e: any) => {
      e.adjustValues.value = { brightness: 40, contrast: 0, saturation: 0 }
      e.updateAdjustPreview()
      e.adjustValues.value = { brightness: 0, contrast: 0, saturation: 0 }
      e.updateAdjustPreview()
      await e.applyAdjust()
    }],
  ])('%s sends nothing and drops the preview', async (_name, leave) => {
    const p = await page()
    p.editing.enterAdjustMode()
    await leave(p.editing)
    await p.editing.whenIdle()
    expect(p.editing.adjustMode.value).toBe(false)
    expect(p.editing.previewFrame.value).toBeNull()
    expect(editState.core!.names()).not.toContain('adjust_image')
  })

  it('Apply leaves the mode and adjusts the file', async () => {
    const p = await page()
    p.editing.enterAdjustMode()
    p.editing.adjustValues.value = { brightness: 10, contrast: 0, saturation: 5 }
    await p.editing.applyAdjust()
    expect(p.editing.adjustMode.value).toBe(false)
    expect(editState.core!.files.get('/p/a.jpg')).toBe('adjust10,0,5(a.jpg)')
  })

  it('Reset brings every value back to 0 and shows the picture unchanged', async () => {
    const p = await page()
    p.editing.enterAdjustMode()
    p.editing.adjustValues.value = { brightness: 10, contrast: 10, saturation: 10 }
    p.editing.resetAdjustments()
    await p.editing.previewSettled()
    expect(p.editing.adjustValues.value).toEqual({ brightness: 0, contrast: 0, saturation: 0 })
    expect([...p.editing.previewFrame.value!.data]).toEqual([...BASE().data])
  })

  it('drops a preview that is ready after the mode ended', async () => {
    const p = await page()
    p.editing.enterAdjustMode()
    p.editing.adjustValues.value = { brightness: 10, contrast: 0, saturation: 0 }
    p.editing.updateAdjustPreview()
    p.editing.exitAdjustMode()
    await p.editing.previewSettled()
    expect(p.editing.previewFrame.value).toBeNull()
  })
})

describe('filter mode', () => {
  it('shows the grayscale preview at full intensity on entry', async () => {
    const p = await page()
    p.editing.enterFilterMode()
    await p.editing.previewSettled()
    expect(p.editing.filterType.value).toBe('grayscale')
    expect(p.editing.filterIntensity.value).toBe(100)
    expect([...p.editing.previewFrame.value!.data]).toEqual([...grayscalePixels(BASE().data, 1)])
  })

  it('Reset brings the intensity back to 100 and keeps the chosen filter', async () => {
    const p = await page()
    p.editing.enterFilterMode()
    p.editing.filterType.value = 'sepia'
    p.editing.filterIntensity.value = 30
    p.editing.resetFilter()
    expect([p.editing.filterType.value, p.editing.filterIntensity.value]).toEqual(['sepia', 100])
  })

  it('Apply at intensity 0 still edits the file and records an entry', async () => {
    const p = await page()
    p.editing.enterFilterMode()
    p.editing.filterType.value = 'blur'
    p.editing.filterIntensity.value = 0
    await p.editing.applyFilter()
    expect(p.editing.filterMode.value).toBe(false)
    expect(editState.core!.files.get('/p/a.jpg')).toBe('blur0(a.jpg)')
    expect(p.history.undoStack.value[0].filterData).toEqual({ filterType: 'blur', intensity: 0 })
  })
})

describe('the control bar’s inputs', () => {
  it('a slider sets only its own value and previews the new set', async () => {
    const p = await page()
    const e = p.editing
    e.enterAdjustMode()
    e.adjustInput('contrast', 25)
    e.adjustInput('brightness', -10)
    await e.previewSettled()
    expect(e.adjustValues.value).toEqual({ brightness: -10, contrast: 25, saturation: 0 })
    const expected = adjustPixels(BASE().data, { brightness: -10, contrast: 25, saturation: 0 })
    expect([...e.previewFrame.value!.data]).toEqual([...expected])
  })

  it('a filter choice and the intensity slider preview what they set', async () => {
    const p = await page()
    const e = p.editing
    e.enterFilterMode()
    e.chooseFilter('sepia')
    e.setFilterIntensity(0)
    await e.previewSettled()
    expect([e.filterType.value, e.filterIntensity.value]).toEqual(['sepia', 0])
    expect([...e.previewFrame.value!.data]).toEqual([...BASE().data])
  })

  it.each([
    ['adjust', (e: any) => e.enterAdjustMode(), (e: any) => e.adjustInput('saturation', 50),
      (e: any) => e.adjustValues.value, { brightness: 0, contrast: 0, saturation: 0 }],
    ['filter', (e: any) => e.enterFilterMode(), (e: any) => e.setFilterIntensity(20),
      (e: any) => e.filterIntensity.value, 100],
  ])('Reset of the %s bar returns its neutral values', async (_mode, enter, change, read, neutral) => {
    const p = await page()
    enter(p.editing)
    change(p.editing)
    p.editing.resetActiveMode()
    expect(read(p.editing)).toEqual(neutral)
  })

  it('Reset in crop mode changes nothing', async () => {
    const p = await page()
    p.editing.enterCropMode()
    const before = { ...p.editing.cropSelection.value }
    p.editing.resetActiveMode()
    expect(p.editing.cropSelection.value).toEqual(before)
    expect(p.editing.cropMode.value).toBe(true)
  })
})

describe('the modes together', () => {
  it('only one mode is on at a time; the metadata form cannot open during one', async () => {
    const p = await page()
    const e = p.editing
    e.enterCropMode()
    e.enterAdjustMode()
    e.enterFilterMode()
    expect([e.cropMode.value, e.adjustMode.value, e.filterMode.value]).toEqual([true, false, false])
    e.toggleExifEdit()
    expect(e.exifEditMode.value).toBe(false)
    e.exitCropMode()
    e.toggleExifEdit()
    e.enterAdjustMode()
    expect([e.exifEditMode.value, e.adjustMode.value]).toEqual([true, true])
    e.toggleExifEdit()
    expect(e.exifEditMode.value).toBe(false)
  })

  it('nothing is entered without a current image or picture element', async () => {
    const p = createEditingPage(editState, [], { mainImageRef: ref(null), createRenderer: createInlineRenderer })
    await p.start()
    p.editing.enterCropMode()
    p.editing.enterFilterMode()
    expect(p.editing.anyModeActive.value).toBe(false)
  })

  it('another current image leaves the mode', async () => {
    const p = await page()
    p.editing.enterFilterMode()
    p.currentIndex.value = 1
    await nextTick()
    expect(p.editing.filterMode.value).toBe(false)
    expect(p.editing.previewFrame.value).toBeNull()
  })

  it('a turn from the toolbar leaves the mode first', async () => {
    const p = await page()
    p.editing.enterCropMode()
    await p.editing.rotateRight()
    expect(p.editing.cropMode.value).toBe(false)
    expect(editState.core!.files.get('/p/a.jpg')).toBe('rot90(a.jpg)')
  })
})

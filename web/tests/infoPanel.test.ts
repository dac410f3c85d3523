import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { mount } from '@vue/test-utils'
import InfoPanel from '../src/components/InfoPanel.vue'
import { drawHistogram } from '../src/lib/histogramDrawing'
import { gpsCoordinatesOf, type TagMap } from '../src/lib/metadata'
import { useInfoPanel } from '../src/composables/useInfoPanel'

const tag = (description: unknown) => ({ value: [description], description })

const flat = (n: number) => new Array<number>(256).fill(n)

/** A 2D context that records what is drawn. */
function recordingContext() {
  const ops: string[] = []
  const ctx = {
    fillStyle: '' as unknown,
    strokeStyle: '' as unknown,
    lineWidth: 0,
    clearRect: (...a: number[]) => ops.push(`clear ${a.join(' ')}`),
    fillRect: (...a: number[]) => ops.push(`fill ${String(ctx.fillStyle)} ${a.join(' ')}`),
    beginPath: () => ops.push('begin'),
    moveTo: (x: number, y: number) => ops.push(`move ${x} ${y}`),
    lineTo: (x: number, y: number) => ops.push(`line ${x} ${y}`),
    stroke: () => ops.push(`stroke ${String(ctx.strokeStyle)} ${ctx.lineWidth}`),
  }
  return { ctx, ops }
}

describe('drawHistogram', () => {
  it('fills the background and strokes blue, green and red, each scaled to its own maximum', () => {
    const { ctx, ops } = recordingContext()
    const r = flat(0)
    r[0] = 10
    r[255] = 5
    const g = flat(2)
    drawHistogram({ width: 200, height: 40, getContext: () => ctx }, { r, g, b: flat(0) })
    expect(ops[0]).toBe('clear 0 0 200 40')
    expect(ops[1]).toBe('fill rgba(0, 0, 0, 0.3) 0 0 200 40')
    const strokes = ops.filter((op) => op.startsWith('stroke'))
    expect(strokes).toEqual(['stroke rgba(0, 200, 0, 0.8) 1', 'stroke rgba(255, 50, 50, 0.8) 1']) // blue is all 0
    const red = ops.slice(ops.lastIndexOf('begin') + 1, -1)
    expect(red).toHaveLength(256)
    expect(red[0]).toBe('move 0 0')
    expect(red[1]).toBe(`line ${200 / 255} 40`)
    expect(red[255]).toBe('line 200 20')
  })

  it('draws nothing without a canvas, data or context', () => {
    const { ctx, ops } = recordingContext()
    drawHistogram(null, { r: flat(1), g: flat(1), b: flat(1) })
    drawHistogram({ width: 200, height: 40, getContext: () => ctx }, null)
    drawHistogram({ width: 200, height: 40, getContext: () => null }, { r: flat(1), g: flat(1), b: flat(1) })
    expect(ops).toEqual([])
  })
})

describe('InfoPanel', () => {
  let drawn: string[][]

  beforeEach(() => {
    vi.useFakeTimers()
    drawn = []
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation((() => {
      const { ctx, ops } = recordingContext()
      drawn.push(ops)
      return ctx
    }) as unknown as typeof HTMLCanvasElement.prototype.getContext)
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
    document.body.innerHTML = ''
  })

  const GPS: TagMap = {
    GPSLatitude: tag(48.8582),
    GPSLatitudeRef: tag('N'),
    GPSLongitude: tag(2.2945),
    GPSLongitudeRef: tag('E'),
  }
  const histogram = { r: flat(1), g: flat(2), b: flat(3) }

  function panel(props: Record<string, unknown> = {}) {
    const exifData = (props.exifData as TagMap | undefined) ?? {}
    return mount(InfoPanel, {
      props: {
        show: true,
        currentImage: { name: 'photo.jpg', path: '/p/photo.jpg' },
        imageSize: { width: 640, height: 480 },
        fileSize: 2048,
        exifData,
        gpsCoordinates: gpsCoordinatesOf(exifData),
        gpsLocationName: null,
        histogramData: histogram,
        exifEditMode: false,
        ...props,
      },
      attachTo: document.body,
    })
  }

  const rowLabels = (w: ReturnType<typeof panel>) => w.findAll('.info-row').map((r) => r.attributes('data-row'))

  it('shows exactly file, dimensions and size for a picture without metadata, and the histogram', () => {
    const w = panel()
    expect(rowLabels(w)).toEqual(['file', 'dimensions', 'size'])
    expect(w.findAll('.info-label').map((l) => l.text())).toEqual(['File', 'Dimensions', 'Size'])
    expect(w.findAll('.info-value').map((v) => v.text())).toEqual(['photo.jpg', '640 × 480 px', '2 KB'])
    expect(w.find('canvas.histogram').attributes()).toMatchObject({ width: '200', height: '40' })
    expect(drawn).toHaveLength(1)
  })

  it('shows the place name with the coordinates as its tooltip', () => {
    const w = panel({ exifData: GPS, gpsLocationName: 'Paris, France' })
    const location = w.find('[data-row="location"] .info-value')
    expect(location.text()).toBe('Paris, France')
    expect(location.attributes('title')).toBe('48.8582N, 2.2945E')
  })

  it('renders outside texts as text', () => {
    const w = panel({ exifData: { Make: tag('<img src=x onerror=alert(1)>') } })
    expect(w.find('[data-row="camera"] .info-value').text()).toBe('<img src=x onerror=alert(1)>')
    expect(w.find('[data-row="camera"] img').exists()).toBe(false)
  })

  it('draws nothing when hidden, and puts its bottom where it is told', () => {
    const w = panel({ show: false, bottomOffset: 120 })
    expect(w.find('.info-row').exists()).toBe(false)
    expect(w.find('.info-panel').classes()).not.toContain('open')
    expect(w.find('.info-panel').attributes('style')).toContain('bottom: 120px')
    expect(panel().find('.info-panel').attributes('style')).toBeUndefined()
  })

  it('redraws the histogram 10 ms after new data', async () => {
    const w = panel()
    await w.setProps({ histogramData: { r: flat(5), g: flat(5), b: flat(5) } })
    vi.advanceTimersByTime(9)
    expect(drawn).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(drawn).toHaveLength(2)
  })

  it.each([
    ['without an image', { currentImage: null }, false],
    ['while the form is open', { exifEditMode: true }, false],
    ['with an image and the form closed', {}, true],
  ])('edit button %s: %s', async (_name, props, shown) => {
    const w = panel(props)
    expect(w.find('[data-control="editExif"]').exists()).toBe(shown)
    if (shown) {
      await w.find('[data-control="editExif"]').trigger('click')
      expect(w.emitted('toggleExifEdit')).toHaveLength(1)
      expect(w.find('[data-control="editExif"]').attributes('title')).toBe('Edit metadata')
    }
  })

  const TAGS: TagMap = { ...GPS, Make: tag('Canon'), ImageDescription: tag('Harbour') }

  it('fills the form from the tags each time it opens, and hides the rows and the histogram', async () => {
    const w = panel({ exifData: TAGS })
    await w.setProps({ exifEditMode: true })
    expect(w.find('.info-row').exists()).toBe(false)
    expect(w.find('canvas').exists()).toBe(false)
    const field = (name: string) => w.find<HTMLInputElement>(`[data-field="${name}"]`)
    expect(field('dateTimeOriginal').element.value).toBe('')
    expect(field('dateTimeOriginal').attributes('placeholder')).toBe('YYYY:MM:DD HH:MM:SS')
    expect(field('description').element.value).toBe('Harbour')
    expect(field('make').element.value).toBe('Canon')
    expect(field('removeGps').element.checked).toBe(false)
    await field('make').setValue('Nikon')
    await w.setProps({ exifEditMode: false })
    await w.setProps({ exifEditMode: true })
    expect(field('make').element.value).toBe('Canon')
  })

  it.each<[string, (w: ReturnType<typeof panel>) => Promise<unknown>, Record<string, string | null> | null]>([
    ['nothing changed closes the form', async () => {}, null],
    ['clearing the make sends Make = null', (w) => w.find('[data-field="make"]').setValue(''), { Make: null }],
    ['ticking remove-location alone sends GPS = null', (w) => w.find('[data-field="removeGps"]').setValue(true), { GPS: null }],
    ['a new description', (w) => w.find('[data-field="description"]').setValue('Quay '), { ImageDescription: 'Quay ' }],
  ])('apply: %s', async (_name, edit, changes) => {
    const w = panel({ exifData: TAGS, exifEditMode: true })
    await edit(w)
    await w.find('[data-control="exifApply"]').trigger('click')
    if (changes) {
      expect(w.emitted('editExif')).toEqual([[changes]])
      expect(w.emitted('toggleExifEdit')).toBeUndefined()
    } else {
      expect(w.emitted('editExif')).toBeUndefined()
      expect(w.emitted('toggleExifEdit')).toHaveLength(1)
    }
  })

  it('offers remove-location only for a picture with a position (a latitude of 0 has none)', () => {
    expect(panel({ exifData: TAGS, exifEditMode: true }).find('[data-field="removeGps"]').exists()).toBe(true)
    const zero = { ...TAGS, GPSLatitude: tag(0) }
    const w = panel({ exifData: zero, exifEditMode: true })
    expect(w.find('[data-field="removeGps"]').exists()).toBe(false)
  })

  it('strips at once, cancels, and draws the histogram anew when the form closes', async () => {
    const w = panel({ exifData: TAGS, exifEditMode: true })
    expect(drawn).toHaveLength(0)
    await w.find('[data-control="stripExif"]').trigger('click')
    await w.find('[data-control="cancel"]').trigger('click')
    expect(w.emitted('stripExif')).toHaveLength(1)
    expect(w.emitted('toggleExifEdit')).toHaveLength(1)
    await w.setProps({ exifEditMode: false })
    expect(rowLabels(w)).toEqual(['file', 'dimensions', 'size', 'camera', 'location'])
    expect(drawn).toHaveLength(1)
  })
})

describe('panel visibility', () => {
  beforeEach(() => localStorage.clear())

  it('flips the flag, stores it and asks for a re-fit after the slide', () => {
    const showInfo = ref(false)
    const refitAfter = vi.fn()
    const scope = effectScope()
    const { toggleInfo } = scope.run(() => useInfoPanel({ showInfo, refitAfter }))!
    toggleInfo()
    expect([showInfo.value, localStorage.getItem('yarvo-showInfo')]).toEqual([true, 'true'])
    toggleInfo()
    expect([showInfo.value, localStorage.getItem('yarvo-showInfo')]).toEqual([false, 'false'])
    expect(refitAfter.mock.calls).toEqual([[250], [250]])
  })
})

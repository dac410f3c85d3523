import { afterEach, describe, expect, it, vi } from 'vitest'
import { computeHistogram, histogramFromPixels, histogramSampleSize } from '../src/lib/histogram'

describe('histogram sample size', () => {
  it.each([
    [4000, 3000, { width: 512, height: 384 }],
    [512, 100, { width: 512, height: 100 }],
    [100, 100, { width: 100, height: 100 }],
    [100000, 10, { width: 512, height: 1 }], // beyond 512:1 a side keeps one pixel
    [1, 1000000, { width: 1, height: 512 }],
    [0, 0, null],
    [0, 10, null],
    [NaN, 10, null],
  ])('%i x %i samples at %o', (w, h, size) => {
    expect(histogramSampleSize(w, h)).toEqual(size)
  })
})

describe('histogram bins', () => {
  it('counts red, green and blue of every pixel, transparent ones too', () => {
    const data = Uint8ClampedArray.from([255, 0, 10, 255, 255, 0, 10, 0, 0, 128, 10, 7])
    const h = histogramFromPixels(data)
    expect(h.r[255]).toBe(2)
    expect(h.r[0]).toBe(1)
    expect(h.g[0]).toBe(2)
    expect(h.g[128]).toBe(1)
    expect(h.b[10]).toBe(3)
    for (const list of [h.r, h.g, h.b]) {
      expect(list).toHaveLength(256)
      expect(list.reduce((a, b) => a + b, 0)).toBe(3)
    }
  })
})

describe('computeHistogram', () => {
  afterEach(() => vi.restoreAllMocks())

  function fakeCanvas(context: unknown) {
    const canvas = { width: 0, height: 0, getContext: () => context }
    const create = document.createElement.bind(document)
    vi.spyOn(document, 'createElement').mockImplementation(((tag: string) =>
      tag === 'canvas' ? canvas : create(tag)) as typeof document.createElement)
    return canvas
  }

  const img = (w: number, h: number) => ({ naturalWidth: w, naturalHeight: h }) as HTMLImageElement

  it('samples a scaled copy of an elongated picture without throwing', () => {
    const drawImage = vi.fn()
    const canvas = fakeCanvas({
      drawImage,
      getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
    })
    const h = computeHistogram(img(100000, 10))!
    expect([canvas.width, canvas.height]).toEqual([512, 1])
    expect(drawImage).toHaveBeenCalledWith(expect.anything(), 0, 0, 512, 1)
    expect(h.r[0]).toBe(512)
  })

  it('answers null for a picture without pixels and undefined without a context', () => {
    fakeCanvas(null)
    expect(computeHistogram(img(0, 0))).toBeNull()
    expect(computeHistogram(img(10, 10))).toBeUndefined()
  })
})

import { describe, expect, it } from 'vitest'
import {
  adjustPixels,
  gaussianBlur,
  gaussianKernel,
  grayscalePixels,
  previewDimensions,
  renderPreview,
  sepiaPixels,
  sharpenPixels,
  type PixelFrame,
} from '../src/lib/pixelPreview'

const px = (...values: number[]) => new Uint8ClampedArray(values)
const frame = (width: number, height: number, data: Uint8ClampedArray): PixelFrame => ({ width, height, data })

describe('adjust preview', () => {
  it.each([
    ['all 0 leaves every value', { brightness: 0, contrast: 0, saturation: 0 }, [100, 150, 200, 255], [100, 150, 200, 255]],
    ['brightness 20', { brightness: 20, contrast: 0, saturation: 0 }, [100, 150, 200, 255], [120, 170, 220, 255]],
    ['brightness 100 clamps', { brightness: 100, contrast: 0, saturation: 0 }, [200, 200, 200, 255], [255, 255, 255, 255]],
    ['contrast 100 keeps mid grey', { brightness: 0, contrast: 100, saturation: 0 }, [128, 128, 128, 255], [128, 128, 128, 255]],
    ['contrast 100 clamps black', { brightness: 0, contrast: 100, saturation: 0 }, [0, 0, 0, 255], [0, 0, 0, 255]],
    ['saturation -100 gives round(L)', { brightness: 0, contrast: 0, saturation: -100 }, [255, 0, 0, 255], [54, 54, 54, 255]],
    ['contrast 259 gives black', { brightness: 0, contrast: 259, saturation: 0 }, [10, 200, 90, 255], [0, 0, 0, 255]],
    ['alpha kept', { brightness: 30, contrast: 10, saturation: 20 }, [10, 20, 30, 7], null],
  ])('%s', (_name, values, input, expected) => {
    const out = adjustPixels(px(...input), values)
    if (expected) expect([...out]).toEqual(expected)
    expect(out[3]).toBe(input[3])
  })

  it('computes every pixel by the formula', () => {
    const src = px(12, 200, 99, 255, 250, 3, 128, 0)
    const values = { brightness: -17, contrast: 33, saturation: 61 }
    const F = (259 * (33 + 255)) / (255 * (259 - 33))
    const S = (61 + 100) / 100
    const expected: number[] = []
    for (let i = 0; i < src.length; i += 4) {
      const v = [0, 1, 2].map((c) => F * (src[i + c] - 17 - 128) + 128)
      const L = 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]
      expected.push(...v.map((x) => Math.min(255, Math.max(0, Math.round(L + S * (x - L))))), src[i + 3])
    }
    expect([...adjustPixels(src, values)]).toEqual(expected)
  })
})

describe('filter previews', () => {
  it.each([
    ['grayscale 100', grayscalePixels, 1, [255, 0, 0, 255], [54, 54, 54, 255]],
    ['grayscale 50, blended with the unrounded luminance', grayscalePixels, 0.5, [255, 0, 0, 255], [155, 27, 27, 255]],
    ['grayscale 0', grayscalePixels, 0, [1, 2, 3, 4], [1, 2, 3, 4]],
    ['grayscale keeps transparency', grayscalePixels, 1, [0, 255, 0, 0], [182, 182, 182, 0]],
    ['sepia 100 caps at 255', sepiaPixels, 1, [255, 255, 255, 255], [255, 255, 239, 255]],
    ['sepia 100 on black', sepiaPixels, 1, [0, 0, 0, 128], [0, 0, 0, 128]],
    ['sepia 50', sepiaPixels, 0.5, [100, 50, 0, 255], [89, 60, 27, 255]],
  ] as const)('%s', (_name, fn, D, input, expected) => {
    expect([...fn(px(...input), D)]).toEqual(expected)
  })

  it('normalises the Gaussian and reaches three standard deviations', () => {
    const k = gaussianKernel(2)
    expect(k).toHaveLength(13)
    expect(k.reduce((a, b) => a + b, 0)).toBeCloseTo(1, 6)
    expect(k[6]).toBeGreaterThan(k[5])
    expect(k[5]).toBeCloseTo(k[7], 7)
  })

  // A direct two-dimensional Gaussian in double precision, edges repeated.
  function referenceBlur(f: PixelFrame, sigma: number): number[] {
    const k = gaussianKernel(sigma)
    const r = (k.length - 1) / 2
    const out: number[] = []
    const at = (x: number, y: number) =>
      (Math.min(f.height - 1, Math.max(0, y)) * f.width + Math.min(f.width - 1, Math.max(0, x))) * 4
    for (let y = 0; y < f.height; y++)
      for (let x = 0; x < f.width; x++)
        for (let c = 0; c < 4; c++) {
          let sum = 0
          for (let j = -r; j <= r; j++) for (let i = -r; i <= r; i++) sum += k[i + r] * k[j + r] * f.data[at(x + i, y + j) + c]
          out.push(Math.round(sum))
        }
    return out
  }

  function noise(width: number, height: number, seed = 7): PixelFrame {
    const data = new Uint8ClampedArray(width * height * 4)
    let s = seed
    for (let i = 0; i < data.length; i++) {
      s = (s * 1103515245 + 12345) & 0x7fffffff
      data[i] = s >> 16
    }
    return frame(width, height, data)
  }

  it.each([0.5, 1, 2.5])('blurs as a two-dimensional Gaussian (σ %s) within one level', (sigma) => {
    const f = noise(9, 7)
    const got = [...gaussianBlur(f, sigma)]
    const want = referenceBlur(f, sigma)
    const worst = Math.max(...got.map((v, i) => Math.abs(v - want[i])))
    expect(worst).toBeLessThanOrEqual(1)
  })

  it('leaves a flat picture flat, edges included, and alpha blurred like the colours', () => {
    const f = frame(5, 4, new Uint8ClampedArray(5 * 4 * 4).fill(77))
    expect([...gaussianBlur(f, 3)].every((v) => v === 77)).toBe(true)
  })

  it('does not blur at σ 0 (blur intensity 0)', () => {
    const f = noise(4, 4)
    expect([...renderPreview(f, { kind: 'filter', filterType: 'blur', intensity: 0 }).data]).toEqual([...f.data])
  })

  it('scales the blur to the preview’s resolution', () => {
    const f = noise(12, 12)
    const half = renderPreview(f, { kind: 'filter', filterType: 'blur', intensity: 40 }, 0.5)
    expect([...half.data]).toEqual([...gaussianBlur(f, 2)])
  })

  it('sharpens R, G and B as v + (v − blurred) × 2 × D and keeps alpha', () => {
    const f = noise(6, 5)
    const blurred = gaussianBlur(f, 1)
    const out = sharpenPixels(f, 0.5, 1)
    for (let i = 0; i < f.data.length; i++) {
      const expected = i % 4 === 3 ? f.data[i] : Math.min(255, Math.max(0, Math.round(f.data[i] + (f.data[i] - blurred[i]) * 1)))
      expect(out[i]).toBe(expected)
    }
  })

  it('changes nothing for a filter it does not know', () => {
    const f = noise(3, 3)
    const out = renderPreview(f, { kind: 'filter', filterType: 'Grayscale' as never, intensity: 100 })
    expect([...out.data]).toEqual([...f.data])
  })

  it('keeps a transparent picture transparent under every filter but blur', () => {
    const f = frame(2, 1, px(200, 100, 50, 0, 10, 20, 30, 128))
    for (const filterType of ['grayscale', 'sepia', 'sharpen'] as const) {
      const out = renderPreview(f, { kind: 'filter', filterType, intensity: 100 }).data
      expect([out[3], out[7]]).toEqual([0, 128])
    }
  })
})

describe('preview size', () => {
  it.each([
    ['a small picture at its own size', { width: 800, height: 600 }, 800, 1, { width: 800, height: 600, scale: 1 }],
    ['shown smaller: the shown size', { width: 6000, height: 4000 }, 1500, 1, { width: 1500, height: 1000, scale: 0.25 }],
    ['device pixels count', { width: 6000, height: 4000 }, 600, 2, { width: 1200, height: 800, scale: 0.2 }],
    ['zoomed in: never enlarged, capped by the pixel budget', { width: 6000, height: 4000 }, 12000, 1, { width: 1936, height: 1291, scale: 1936 / 6000 }],
  ])('%s', (_name, natural, shown, dpr, expected) => {
    expect(previewDimensions(natural, shown, dpr, 2_500_000)).toEqual(expected)
  })
})

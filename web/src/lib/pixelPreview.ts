// The adjust and filter previews, computed on RGBA pixels (8 bits per channel, rows one after the
// other). The per-pixel formulas are those the core applies; blur and sharpen use a Gaussian of
// their own (a separable kernel, borders repeated), with the standard deviation given in the
// picture's own pixels and scaled to the resolution of the pixels at hand.

export interface PixelFrame {
  width: number
  height: number
  data: Uint8ClampedArray
}

export type FilterType = 'grayscale' | 'sepia' | 'sharpen' | 'blur'

export interface AdjustValues {
  brightness: number
  contrast: number
  saturation: number
}

export type PreviewParams =
  | ({ kind: 'adjust' } & AdjustValues)
  | { kind: 'filter'; filterType: FilterType; intensity: number }

/** Standard deviation of the sharpen preview's blur, in the picture's own pixels. */
export const SHARPEN_SIGMA = 1
/** Blur standard deviation per intensity step, in the picture's own pixels. */
export const BLUR_SIGMA_PER_STEP = 0.1

// Every value written below is already a whole number, so the clamped array only clamps (it would
// round halves to even otherwise); a value that is not a number becomes 0.

/** Brightness, contrast and saturation; alpha unchanged. */
export function adjustPixels(src: Uint8ClampedArray, values: AdjustValues): Uint8ClampedArray {
  const { brightness: b, contrast: c, saturation: s } = values
  const out = new Uint8ClampedArray(src.length)
  const F = (259 * (c + 255)) / (255 * (259 - c))
  const S = (s + 100) / 100
  for (let i = 0; i < src.length; i += 4) {
    const r = F * (src[i] + b - 128) + 128
    const g = F * (src[i + 1] + b - 128) + 128
    const bl = F * (src[i + 2] + b - 128) + 128
    const L = 0.2126 * r + 0.7152 * g + 0.0722 * bl
    out[i] = Math.round(L + S * (r - L))
    out[i + 1] = Math.round(L + S * (g - L))
    out[i + 2] = Math.round(L + S * (bl - L))
    out[i + 3] = src[i + 3]
  }
  return out
}

/** Blend towards the unrounded luminance by D (0..1); alpha unchanged. */
export function grayscalePixels(src: Uint8ClampedArray, D: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(src.length)
  for (let i = 0; i < src.length; i += 4) {
    const r = src[i]
    const g = src[i + 1]
    const b = src[i + 2]
    const L = 0.2126 * r + 0.7152 * g + 0.0722 * b
    out[i] = Math.round(r + (L - r) * D)
    out[i + 1] = Math.round(g + (L - g) * D)
    out[i + 2] = Math.round(b + (L - b) * D)
    out[i + 3] = src[i + 3]
  }
  return out
}

/** Blend towards the sepia tone by D (0..1); alpha unchanged. */
export function sepiaPixels(src: Uint8ClampedArray, D: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(src.length)
  for (let i = 0; i < src.length; i += 4) {
    const r = src[i]
    const g = src[i + 1]
    const b = src[i + 2]
    const sr = Math.min(255, 0.393 * r + 0.769 * g + 0.189 * b)
    const sg = Math.min(255, 0.349 * r + 0.686 * g + 0.168 * b)
    const sb = Math.min(255, 0.272 * r + 0.534 * g + 0.131 * b)
    out[i] = Math.round(r + (sr - r) * D)
    out[i + 1] = Math.round(g + (sg - g) * D)
    out[i + 2] = Math.round(b + (sb - b) * D)
    out[i + 3] = src[i + 3]
  }
  return out
}

/** Normalised weights of a Gaussian of standard deviation sigma over −ceil(3σ)..ceil(3σ). */
export function gaussianKernel(sigma: number): Float32Array {
  const radius = Math.max(1, Math.ceil(3 * sigma))
  const kernel = new Float32Array(2 * radius + 1)
  let sum = 0
  for (let k = -radius; k <= radius; k++) {
    const w = Math.exp(-(k * k) / (2 * sigma * sigma))
    kernel[k + radius] = w
    sum += w
  }
  for (let i = 0; i < kernel.length; i++) kernel[i] /= sum
  return kernel
}

/**
 * Gaussian blur of all four channels, rows then columns, each result rounded to 8 bits. Pixels past
 * the borders repeat the edge pixels. A standard deviation of 0 or less copies the pixels.
 */
export function gaussianBlur(frame: PixelFrame, sigma: number): Uint8ClampedArray {
  const { width, height, data } = frame
  if (!(sigma > 0) || width === 0 || height === 0) return new Uint8ClampedArray(data)
  const kernel = gaussianKernel(sigma)
  const radius = (kernel.length - 1) >> 1
  const rowLength = width * 4
  const rows = new Float32Array(data.length)
  // Rows: pixel x gathers x − r .. x + r, the indices held inside the row.
  for (let y = 0; y < height; y++) {
    const base = y * rowLength
    for (let x = 0; x < width; x++) {
      let r = 0
      let g = 0
      let b = 0
      let a = 0
      for (let k = -radius; k <= radius; k++) {
        let xx = x + k
        if (xx < 0) xx = 0
        else if (xx >= width) xx = width - 1
        const w = kernel[k + radius]
        const p = base + xx * 4
        r += w * data[p]
        g += w * data[p + 1]
        b += w * data[p + 2]
        a += w * data[p + 3]
      }
      const o = base + x * 4
      rows[o] = r
      rows[o + 1] = g
      rows[o + 2] = b
      rows[o + 3] = a
    }
  }
  // Columns: one whole row of sums at a time, reading the row pass line by line.
  const out = new Uint8ClampedArray(data.length)
  const sums = new Float32Array(rowLength)
  for (let y = 0; y < height; y++) {
    sums.fill(0)
    for (let k = -radius; k <= radius; k++) {
      let yy = y + k
      if (yy < 0) yy = 0
      else if (yy >= height) yy = height - 1
      const w = kernel[k + radius]
      const line = yy * rowLength
      for (let j = 0; j < rowLength; j++) sums[j] += w * rows[line + j]
    }
    const o = y * rowLength
    for (let j = 0; j < rowLength; j++) out[o + j] = Math.round(sums[j])
  }
  return out
}

/** v + (v − blurred) × 2 × D on R, G and B; alpha unchanged. */
export function sharpenPixels(frame: PixelFrame, D: number, sigma: number): Uint8ClampedArray {
  const src = frame.data
  const blurred = gaussianBlur(frame, sigma)
  const out = new Uint8ClampedArray(src.length)
  const k = 2 * D
  for (let i = 0; i < src.length; i += 4) {
    out[i] = Math.round(src[i] + (src[i] - blurred[i]) * k)
    out[i + 1] = Math.round(src[i + 1] + (src[i + 1] - blurred[i + 1]) * k)
    out[i + 2] = Math.round(src[i + 2] + (src[i + 2] - blurred[i + 2]) * k)
    out[i + 3] = src[i + 3]
  }
  return out
}

/**
 * One preview of the base pixels. `scale` is the base pixels' width over the picture's own width:
 * the blur and sharpen standard deviations, given in the picture's pixels, are scaled by it.
 */
export function renderPreview(base: PixelFrame, params: PreviewParams, scale = 1): PixelFrame {
  let data: Uint8ClampedArray
  if (params.kind === 'adjust') {
    data = adjustPixels(base.data, params)
  } else {
    const D = params.intensity / 100
    switch (params.filterType) {
      case 'grayscale':
        data = grayscalePixels(base.data, D)
        break
      case 'sepia':
        data = sepiaPixels(base.data, D)
        break
      case 'sharpen':
        data = sharpenPixels(base, D, SHARPEN_SIGMA * scale)
        break
      case 'blur':
        data = gaussianBlur(base, params.intensity * BLUR_SIGMA_PER_STEP * scale)
        break
      default:
        data = new Uint8ClampedArray(base.data)
    }
  }
  return { width: base.width, height: base.height, data }
}

/**
 * Size of the preview pixels: the picture's own size, brought down to the size it is shown at
 * (device pixels) and to at most `maxPixels`; never enlarged. `scale` is width over natural width.
 */
export function previewDimensions(
  natural: { width: number; height: number },
  shownWidth: number,
  devicePixelRatio: number,
  maxPixels: number,
): { width: number; height: number; scale: number } {
  const { width: nw, height: nh } = natural
  let scale = 1
  if (shownWidth > 0) scale = Math.min(scale, (shownWidth * Math.max(1, devicePixelRatio)) / nw)
  if (nw * nh > maxPixels) scale = Math.min(scale, Math.sqrt(maxPixels / (nw * nh)))
  const width = Math.max(1, Math.round(nw * scale))
  const height = Math.max(1, Math.round(nh * scale))
  return { width, height, scale: width / nw }
}

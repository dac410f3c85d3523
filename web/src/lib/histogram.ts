// Colour histogram of the shown picture, taken from a copy of at most 512 px on its long side.

export interface HistogramData {
  r: number[]
  g: number[]
  b: number[]
}

export const HISTOGRAM_SAMPLE_SIZE = 512

/**
 * Size of the sampled copy: the long side brought down to 512 px (never enlarged); a side that would
 * round down to nothing keeps one pixel, so a very elongated picture is still sampled. Null for a
 * picture without pixels.
 */
export function histogramSampleSize(width: number, height: number): { width: number; height: number } | null {
  if (!(width > 0 && height > 0) || !Number.isFinite(width) || !Number.isFinite(height)) return null
  const scale = Math.min(1, HISTOGRAM_SAMPLE_SIZE / Math.max(width, height))
  return {
    width: Math.max(1, Math.floor(width * scale)),
    height: Math.max(1, Math.floor(height * scale)),
  }
}

/** Counts of every pixel's red, green and blue values of 8-bit RGBA data; alpha is ignored. */
export function histogramFromPixels(data: ArrayLike<number>): HistogramData {
  const r = new Array<number>(256).fill(0)
  const g = new Array<number>(256).fill(0)
  const b = new Array<number>(256).fill(0)
  for (let i = 0; i + 3 < data.length; i += 4) {
    r[data[i]]++
    g[data[i + 1]]++
    b[data[i + 2]]++
  }
  return { r, g, b }
}

/**
 * The histogram of a loaded picture element; undefined when no 2D context can be had (the previous
 * histogram then stays), null for a picture without pixels.
 */
export function computeHistogram(img: HTMLImageElement): HistogramData | null | undefined {
  const size = histogramSampleSize(img.naturalWidth, img.naturalHeight)
  if (!size) return null
  const canvas = document.createElement('canvas')
  canvas.width = size.width
  canvas.height = size.height
  const ctx = canvas.getContext('2d', { willReadFrequently: true }) as CanvasRenderingContext2D | null
  if (!ctx) return undefined
  try {
    ctx.drawImage(img, 0, 0, size.width, size.height)
    return histogramFromPixels(ctx.getImageData(0, 0, size.width, size.height).data)
  } catch {
    return undefined
  }
}

/**
 * Decodes a picture's bytes straight to the sampled size and counts it. Runs in a worker (on an
 * OffscreenCanvas) as well as on the page's thread (on a canvas element where there is none).
 */
export async function histogramOfBlob(picture: Blob, width: number, height: number): Promise<HistogramData> {
  const bitmap = await createImageBitmap(picture, { resizeWidth: width, resizeHeight: height, resizeQuality: 'low' })
  try {
    const canvas =
      typeof OffscreenCanvas !== 'undefined'
        ? new OffscreenCanvas(width, height)
        : Object.assign(document.createElement('canvas'), { width, height })
    const ctx = canvas.getContext('2d', { willReadFrequently: true }) as
      | OffscreenCanvasRenderingContext2D
      | CanvasRenderingContext2D
      | null
    if (!ctx) throw new Error('no 2D context')
    ctx.drawImage(bitmap, 0, 0, width, height)
    return histogramFromPixels(ctx.getImageData(0, 0, width, height).data)
  } finally {
    bitmap.close()
  }
}

// The stage-sized copy of a photo: decoded in a worker (workers/screenCopyWorker.ts) and painted
// on the stage while the photo is shown no larger than the copy. Painting a 12-24 MP photo scaled
// down costs a full software scaling on every frame; the copy is painted nearly 1:1.
import type { HistogramData } from './histogram'
import type { ScreenCopyAnswer, ScreenCopyRequest } from '../workers/screenCopyWorker'

/** The largest copy wanted, in device pixels (the stage's size). */
export interface ScreenBox {
  width: number
  height: number
}

export interface ScreenCopy {
  bitmap: ImageBitmap
  /** The photo's natural size (as the picture element reports it, turned by its orientation). */
  natural: { width: number; height: number }
  /** The photo's histogram, counted as the histogram sampler counts it (null when it could not be). */
  histogram: Promise<HistogramData | null>
}

/** Only JPEG pictures get a copy: they are opaque and still, so the copy looks the same. */
export const SCREEN_COPY_TYPE = 'image/jpeg'

/** Size of the copy: the photo brought within the box, keeping its shape, never enlarged. */
export function screenCopySize(natural: { width: number; height: number }, box: ScreenBox): { width: number; height: number } {
  const scale = Math.min(1, box.width / natural.width, box.height / natural.height)
  return {
    width: Math.max(1, Math.round(natural.width * scale)),
    height: Math.max(1, Math.round(natural.height * scale)),
  }
}

/**
 * Whether a photo of this natural size, shown at this zoom, is drawn from its copy rather than in
 * full: the copy has the photo's shape (as the picture element turns it) and is no smaller than
 * the photo shown, in device pixels.
 */
export function drawsFromCopy(
  copy: { width: number; height: number } | null | undefined,
  natural: { width: number; height: number },
  zoom: number,
  pixelRatio = 1,
): boolean {
  if (!copy || !(copy.width > 0 && copy.height > 0)) return false
  const sameShape = Math.abs(copy.width * natural.height - copy.height * natural.width) <= (natural.width + natural.height) / 2
  return sameShape && natural.width * zoom * pixelRatio <= copy.width + 1
}

let worker: Worker | null | undefined
let nextId = 1
const pending = new Map<number, (answer: ScreenCopyAnswer | null) => void>()
/** Histograms still to come for copies already given. */
const counting = new Map<number, (histogram: HistogramData | null) => void>()

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined' || typeof createImageBitmap === 'undefined') {
    return null
  }
  try {
    const started = new Worker(new URL('../workers/screenCopyWorker.ts', import.meta.url), { type: 'module' })
    started.onmessage = (event: MessageEvent<ScreenCopyAnswer>) => {
      if (event.data.type === 'histogram') {
        counting.get(event.data.id)?.(event.data.histogram)
        counting.delete(event.data.id)
        return
      }
      const done = pending.get(event.data.id)
      pending.delete(event.data.id)
      if (done) done(event.data)
      else if (event.data.type === 'copy') event.data.bitmap.close()
    }
    started.onerror = (event) => {
      event.preventDefault?.()
      started.terminate()
      worker = null
      for (const [id, done] of pending) {
        pending.delete(id)
        done(null)
      }
      for (const [id, done] of counting) {
        counting.delete(id)
        done(null)
      }
    }
    return started
  } catch {
    return null
  }
}

/** The stage-sized copy of a picture, or null when it cannot be made here (the picture is then
 *  decoded and drawn in full, as any other). */
export function makeScreenCopy(picture: Blob, box: ScreenBox): Promise<ScreenCopy | null> {
  if (picture.type !== SCREEN_COPY_TYPE || !(box.width > 0 && box.height > 0)) return Promise.resolve(null)
  if (worker === undefined) worker = startWorker()
  if (!worker) return Promise.resolve(null)
  const id = nextId++
  const request: ScreenCopyRequest = { id, picture, box }
  return new Promise((resolve) => {
    pending.set(id, (answer) => {
      if (answer?.type !== 'copy') return resolve(null)
      const histogram = new Promise<HistogramData | null>((counted) => counting.set(id, counted))
      resolve({ bitmap: answer.bitmap, natural: { width: answer.width, height: answer.height }, histogram })
    })
    worker!.postMessage(request)
  })
}

// The histogram of a shown picture, counted away from the page's thread: a worker decodes the
// picture's bytes at the sampled size (at most 512 px on the long side) and counts the bins. Where
// no worker is to be had, the same small decode is counted here; the decode itself still runs off
// the thread, and only the 512 px copy is drawn and read.
import type { HistogramAnswer, HistogramRequest } from '../workers/histogramWorker'
import { histogramOfBlob, histogramSampleSize, type HistogramData } from './histogram'

let worker: Worker | null | undefined
let nextId = 1
const pending = new Map<number, { resolve: (h: HistogramData) => void; reject: (e: unknown) => void }>()

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null
  try {
    const started = new Worker(new URL('../workers/histogramWorker.ts', import.meta.url), { type: 'module' })
    started.onmessage = (event: MessageEvent<HistogramAnswer>) => {
      const job = pending.get(event.data.id)
      if (!job) return
      pending.delete(event.data.id)
      if (event.data.type === 'histogram') job.resolve(event.data.histogram)
      else job.reject(new Error(event.data.message))
    }
    started.onerror = (event) => {
      event.preventDefault?.()
      started.terminate()
      worker = null
      for (const [id, job] of pending) {
        pending.delete(id)
        job.reject(new Error('histogram worker failed'))
      }
    }
    return started
  } catch {
    return null
  }
}

function countInWorker(picture: Blob, width: number, height: number): Promise<HistogramData> | null {
  if (worker === undefined) worker = startWorker()
  if (!worker) return null
  const id = nextId++
  const request: HistogramRequest = { id, picture, width, height }
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    worker!.postMessage(request)
  })
}

/**
 * The histogram of a picture of the given natural size; null for a picture without pixels, and
 * undefined when it cannot be counted (the previous histogram then stays).
 */
export async function histogramOfPicture(
  picture: Blob,
  naturalWidth: number,
  naturalHeight: number,
): Promise<HistogramData | null | undefined> {
  const size = histogramSampleSize(naturalWidth, naturalHeight)
  if (!size) return null
  try {
    const inWorker = countInWorker(picture, size.width, size.height)
    if (inWorker) return await inWorker
  } catch {
    // The worker could not decode or draw it: counted here instead.
  }
  try {
    return await histogramOfBlob(picture, size.width, size.height)
  } catch {
    return undefined
  }
}

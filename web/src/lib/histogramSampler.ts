// The histogram of a shown picture, counted away from the page's thread: a worker decodes the
// picture's bytes at the sampled size (at most 512 px on the long side) and counts the bins. Where
// no worker is to be had, the same small decode is counted here; the decode itself still runs off
// the thread, and only the 512 px copy is drawn and read.
import type { HistogramRequest } from '../workers/histogramWorker'
import { histogramOfBlob, histogramSampleSize, type HistogramData } from './histogram'
import { workerJobs } from './workerJobs'

const counting = workerJobs<HistogramRequest, HistogramData>(
  () => new Worker(new URL('../workers/histogramWorker.ts', import.meta.url), { type: 'module' }),
)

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
    const inWorker = counting.run({ picture, width: size.width, height: size.height })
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

// Decodes a photo away from the page's thread and gives a copy no larger than the stage (the
// picture as the stage shows it at fit), with the photo's natural size and its histogram, counted
// from the same decode. The page then paints that small copy instead of scaling the whole photo
// on every frame.
import { histogramOfBlob, histogramSampleSize, type HistogramData } from '../lib/histogram'
import { screenCopySize, type ScreenBox } from '../lib/screenCopy'

export interface ScreenCopyRequest {
  id: number
  picture: Blob
  box: ScreenBox
}

export type ScreenCopyAnswer =
  | { id: number; type: 'copy'; bitmap: ImageBitmap; width: number; height: number; histogram: HistogramData | null }
  | { id: number; type: 'error'; message: string }

self.onmessage = async (event: MessageEvent<ScreenCopyRequest>) => {
  const { id, picture, box } = event.data
  const post = (answer: ScreenCopyAnswer, transfer: Transferable[] = []) =>
    (self as unknown as Worker).postMessage(answer, transfer)
  try {
    const full = await createImageBitmap(picture, { imageOrientation: 'from-image' })
    const { width, height } = full
    const sample = histogramSampleSize(width, height)
    const histogram = sample ? await histogramOfBlob(full, sample.width, sample.height) : null
    const size = screenCopySize({ width, height }, box)
    let bitmap = full
    if (size.width !== width || size.height !== height) {
      bitmap = await createImageBitmap(full, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: 'high' })
      full.close()
    }
    post({ id, type: 'copy', bitmap, width, height, histogram }, [bitmap])
  } catch (error) {
    post({ id, type: 'error', message: error instanceof Error ? error.message : String(error) })
  }
}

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
  | { id: number; type: 'copy'; bitmap: ImageBitmap; width: number; height: number }
  | { id: number; type: 'histogram'; histogram: HistogramData | null }
  | { id: number; type: 'error'; message: string }

self.onmessage = async (event: MessageEvent<ScreenCopyRequest>) => {
  const { id, picture, box } = event.data
  const post = (answer: ScreenCopyAnswer, transfer: Transferable[] = []) =>
    (self as unknown as Worker).postMessage(answer, transfer)
  try {
    const full = await createImageBitmap(picture, { imageOrientation: 'from-image' })
    const { width, height } = full
    const size = screenCopySize({ width, height }, box)
    const whole = size.width === width && size.height === height
    const bitmap = whole
      ? full
      : await createImageBitmap(full, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: 'high' })
    // The copy goes first; the histogram follows from the same decode.
    const sample = histogramSampleSize(width, height)
    const histogram = sample ? histogramOfBlob(whole ? bitmap : full, sample.width, sample.height) : Promise.resolve(null)
    if (!whole) {
      post({ id, type: 'copy', bitmap, width, height }, [bitmap])
      const counted = await histogram.catch(() => null)
      full.close()
      post({ id, type: 'histogram', histogram: counted })
    } else {
      const counted = await histogram.catch(() => null)
      post({ id, type: 'copy', bitmap, width, height }, [bitmap])
      post({ id, type: 'histogram', histogram: counted })
    }
  } catch (error) {
    post({ id, type: 'error', message: error instanceof Error ? error.message : String(error) })
  }
}

// Counts the colour histogram of a picture in a worker: the picture is decoded straight to the
// small sampled size and read back from an OffscreenCanvas, so the page's thread does none of it.
import { histogramOfBlob, type HistogramData } from '../lib/histogram'

export interface HistogramRequest {
  id: number
  picture: Blob
  width: number
  height: number
}

export type HistogramAnswer =
  | { id: number; type: 'histogram'; histogram: HistogramData }
  | { id: number; type: 'error'; message: string }

self.onmessage = async (event: MessageEvent<HistogramRequest>) => {
  const { id, picture, width, height } = event.data
  let answer: HistogramAnswer
  try {
    answer = { id, type: 'histogram', histogram: await histogramOfBlob(picture, width, height) }
  } catch (error) {
    answer = { id, type: 'error', message: error instanceof Error ? error.message : String(error) }
  }
  ;(self as unknown as Worker).postMessage(answer)
}

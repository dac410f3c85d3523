// Counts the colour histogram of a picture in a worker: the picture is decoded straight to the
// small sampled size and read back from an OffscreenCanvas, so the page's thread does none of it.
import { histogramOfBlob } from '../lib/histogram'
import { answerJobs } from '../lib/workerJobs'

export interface HistogramRequest {
  picture: Blob
  width: number
  height: number
}

answerJobs(({ picture, width, height }: HistogramRequest) => histogramOfBlob(picture, width, height))

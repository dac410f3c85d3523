// Makes a thumbnail in a worker: the picture is decoded, drawn at the thumbnail's size on an
// OffscreenCanvas and encoded as JPEG, so that a large picture (a HEIC rendition, a RAW preview)
// never holds the page's thread while it is decoded and scaled.
import { THUMBNAIL_QUALITY, thumbnailDimensions } from '../lib/imageNames'
import { answerJobs } from '../lib/workerJobs'

export async function thumbnailOf(source: Blob): Promise<Blob> {
  // Upright as the page draws it: turned by the picture's own EXIF orientation.
  const bitmap = await createImageBitmap(source, { imageOrientation: 'from-image' } as ImageBitmapOptions)
  try {
    const { width, height } = thumbnailDimensions(bitmap.width, bitmap.height)
    const canvas = new OffscreenCanvas(Math.max(1, width), Math.max(1, height))
    const ctx = canvas.getContext('2d')
    if (!ctx) throw new Error('no 2D context')
    ctx.imageSmoothingQuality = 'high'
    ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height)
    const thumbnail = await canvas.convertToBlob({ type: 'image/jpeg', quality: THUMBNAIL_QUALITY })
    if (thumbnail.type !== 'image/jpeg') throw new Error('JPEG encoding unavailable')
    return thumbnail
  } finally {
    bitmap.close()
  }
}

answerJobs(thumbnailOf)

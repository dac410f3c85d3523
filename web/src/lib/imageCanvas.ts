// Decoding through an image element and scaling through a 2D canvas (the web view draws images
// turned by their EXIF orientation, so the natural size and the pixels are already upright).
import { THUMBNAIL_QUALITY, thumbnailDimensions } from './imageNames'
import { workerJobs } from './workerJobs'

/** Decodes a blob through an image element; the URL over the blob is released either way. */
export function decodeBlob(blob: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(blob)
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => {
      URL.revokeObjectURL(url)
      resolve(img)
    }
    img.onerror = () => {
      URL.revokeObjectURL(url)
      reject(new Error('Could not load image'))
    }
    img.src = url
  })
}

const thumbnails = workerJobs<Blob, Blob>(
  () => new Worker(new URL('../workers/thumbnailWorker.ts', import.meta.url), { type: 'module' }),
)

/**
 * A JPEG thumbnail (long side at most 300 px, never enlarged) of an image blob, made in a worker
 * where there is one (decoding and scaling a large picture would hold the page's thread), else here.
 */
export async function makeThumbnailBlob(source: Blob): Promise<Blob> {
  try {
    const inWorker = thumbnails.run(source)
    if (inWorker) return await inWorker
  } catch {
    // The worker could not decode, draw or encode it: made here instead.
  }
  const img = await decodeBlob(source)
  const { width, height } = thumbnailDimensions(img.naturalWidth, img.naturalHeight)
  const canvas = document.createElement('canvas')
  canvas.width = Math.max(1, width)
  canvas.height = Math.max(1, height)
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new Error('Could not get canvas context')
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height)
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('Could not create blob'))),
      'image/jpeg',
      THUMBNAIL_QUALITY,
    )
  })
}

// Decoding through an image element and scaling through a 2D canvas (the web view draws images
// turned by their EXIF orientation, so the natural size and the pixels are already upright).
import { THUMBNAIL_QUALITY, thumbnailDimensions } from './imageNames'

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

/** A JPEG thumbnail (long side at most 300 px, never enlarged) of an image blob. */
export async function makeThumbnailBlob(source: Blob): Promise<Blob> {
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

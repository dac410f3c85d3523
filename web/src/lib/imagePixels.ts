// Reads a shown picture's pixels through a 2D canvas, scaled to the size asked for.
import type { PixelFrame } from './pixelPreview'

/** RGBA pixels of the picture drawn at width × height, or null when no 2D canvas is available. */
export function readImagePixels(image: CanvasImageSource, width: number, height: number): PixelFrame | null {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) return null
  ctx.imageSmoothingQuality = 'high'
  ctx.drawImage(image, 0, 0, width, height)
  const { data } = ctx.getImageData(0, 0, width, height)
  return { width, height, data }
}

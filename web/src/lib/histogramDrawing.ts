// Draws a colour histogram as three polylines on a small canvas. Each channel is scaled to its own
// largest count, so the curves show shapes, not relative heights.
import type { HistogramData } from '../lib/histogram'

export const HISTOGRAM_BACKGROUND = 'rgba(0, 0, 0, 0.3)'

/** Blue first, red last (drawn over the others). */
export const HISTOGRAM_CHANNELS = [
  ['b', 'rgba(0, 100, 255, 0.8)'],
  ['g', 'rgba(0, 200, 0, 0.8)'],
  ['r', 'rgba(255, 50, 50, 0.8)'],
] as const

/** The part of a 2D context the drawing uses. */
export type HistogramContext = Pick<
  CanvasRenderingContext2D,
  'clearRect' | 'fillRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke'
> & { fillStyle: unknown; strokeStyle: unknown; lineWidth: number }

export function drawHistogram(
  canvas: { width: number; height: number; getContext(kind: '2d'): unknown } | null | undefined,
  data: HistogramData | null | undefined,
): void {
  if (!canvas || !data) return
  const ctx = canvas.getContext('2d') as HistogramContext | null
  if (!ctx) return
  const { width, height } = canvas
  ctx.clearRect(0, 0, width, height)
  ctx.fillStyle = HISTOGRAM_BACKGROUND
  ctx.fillRect(0, 0, width, height)
  for (const [channel, colour] of HISTOGRAM_CHANNELS) {
    const counts = data[channel]
    let max = 0
    for (let i = 0; i < 256; i++) max = Math.max(max, counts[i] ?? 0)
    if (max === 0) continue
    ctx.strokeStyle = colour
    ctx.lineWidth = 1
    ctx.beginPath()
    for (let i = 0; i < 256; i++) {
      const x = (i / 255) * width
      const y = height - ((counts[i] ?? 0) / max) * height
      if (i === 0) ctx.moveTo(x, y)
      else ctx.lineTo(x, y)
    }
    ctx.stroke()
  }
}

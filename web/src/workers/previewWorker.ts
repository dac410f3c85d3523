// Computes the adjust and filter previews off the page's thread. The base pixels arrive once per
// mode; each render request carries only the values and answers the new pixels (transferred).
import { renderPreview, type PixelFrame, type PreviewParams } from '../lib/pixelPreview'

export type PreviewRequest =
  | { type: 'base'; frame: PixelFrame; scale: number }
  | { type: 'render'; id: number; params: PreviewParams }

export type PreviewAnswer =
  | { type: 'frame'; id: number; frame: PixelFrame }
  | { type: 'error'; id: number; message: string }

let base: PixelFrame | null = null
let scale = 1

self.onmessage = (event: MessageEvent<PreviewRequest>) => {
  const message = event.data
  if (message.type === 'base') {
    base = message.frame
    scale = message.scale
    return
  }
  const post = (answer: PreviewAnswer, transfer: Transferable[] = []) =>
    (self as unknown as Worker).postMessage(answer, transfer)
  if (!base) {
    post({ type: 'error', id: message.id, message: 'no base pixels' })
    return
  }
  try {
    const frame = renderPreview(base, message.params, scale)
    post({ type: 'frame', id: message.id, frame }, [frame.data.buffer])
  } catch (error) {
    post({ type: 'error', id: message.id, message: String(error) })
  }
}

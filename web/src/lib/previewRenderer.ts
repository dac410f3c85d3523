// Where previews are computed: in a worker when the web view can start one, else on the page's
// thread (the same functions). The renderer holds one set of base pixels at a time.
import { renderPreview, type PixelFrame, type PreviewParams } from './pixelPreview'
import type { PreviewAnswer, PreviewRequest } from '../workers/previewWorker'

export interface PreviewRenderer {
  setBase(frame: PixelFrame, scale: number): void
  render(params: PreviewParams): Promise<PixelFrame>
  dispose(): void
}

/** Computes on the calling thread, after the current task. */
export function createInlineRenderer(): PreviewRenderer {
  let base: PixelFrame | null = null
  let scale = 1
  return {
    setBase(frame, s) {
      base = frame
      scale = s
    },
    async render(params) {
      await Promise.resolve()
      if (!base) throw new Error('no base pixels')
      return renderPreview(base, params, scale)
    },
    dispose() {
      base = null
    },
  }
}

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null
  try {
    return new Worker(new URL('../workers/previewWorker.ts', import.meta.url), { type: 'module' })
  } catch {
    return null
  }
}

/**
 * Computes in a worker. Should the worker fail to start or break, every request from then on is
 * computed on the page's thread instead, with the same base pixels.
 */
export function createPreviewRenderer(): PreviewRenderer {
  const inline = createInlineRenderer()
  let worker = startWorker()
  let nextId = 1
  const pending = new Map<number, { params: PreviewParams; resolve: (f: PixelFrame) => void; reject: (e: unknown) => void }>()

  function fallBack() {
    worker?.terminate()
    worker = null
    for (const [id, job] of pending) {
      pending.delete(id)
      inline.render(job.params).then(job.resolve, job.reject)
    }
  }

  if (worker) {
    worker.onmessage = (event: MessageEvent<PreviewAnswer>) => {
      const answer = event.data
      const job = pending.get(answer.id)
      if (!job) return
      pending.delete(answer.id)
      if (answer.type === 'frame') job.resolve(answer.frame)
      else job.reject(new Error(answer.message))
    }
    worker.onerror = (event) => {
      event.preventDefault?.()
      fallBack()
    }
  }

  return {
    setBase(frame, scale) {
      inline.setBase(frame, scale)
      // The worker gets its own copy: the page keeps the base for a fallback.
      const copy = { width: frame.width, height: frame.height, data: new Uint8ClampedArray(frame.data) }
      worker?.postMessage({ type: 'base', frame: copy, scale } satisfies PreviewRequest, [copy.data.buffer])
    },
    render(params) {
      if (!worker) return inline.render(params)
      const id = nextId++
      return new Promise<PixelFrame>((resolve, reject) => {
        pending.set(id, { params, resolve, reject })
        worker!.postMessage({ type: 'render', id, params } satisfies PreviewRequest)
      })
    },
    dispose() {
      worker?.terminate()
      worker = null
      inline.dispose()
      for (const job of pending.values()) job.reject(new Error('renderer closed'))
      pending.clear()
    },
  }
}

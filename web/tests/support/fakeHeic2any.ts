// A stand-in for heic2any. Like the library, it makes its worker as it is loaded (held in
// window.__heic2any__worker) and posts each decode to whatever worker that global holds then,
// waiting for the answer that carries the decode's id. The stand-in worker turns a file's text T
// into a JPEG-looking blob "jpeg of T"; a text listed in `fails` is refused, and one listed in
// `stuck` is never answered (until `answerStuck`). Install it with
//   vi.mock('heic2any', async () => (await import('./support/fakeHeic2any')).fakeHeic2anyModule())
// and make the page's Worker the stand-in with `useFakeHeicWorkers()`.
import { vi } from 'vitest'
import { jpegBytes } from '../fakeHost'

interface Decode {
  id: number
  text: string
}
type Listener = (event: { data: { id: number; jpeg?: Uint8Array; error?: string } }) => void

export const heicState = {
  /** Texts the worker refuses. */
  fails: new Set<string>(),
  /** Texts the worker never answers. */
  stuck: new Set<string>(),
  /** Every decode posted, by the file's text, in order. */
  conversions: [] as string[],
  /** Every worker made, the library's first. */
  workers: [] as FakeHeicWorker[],
}

export class FakeHeicWorker {
  terminated = false
  /** Decodes held unanswered. */
  held: Decode[] = []
  private listeners: Listener[] = []
  constructor(readonly script: string | URL) {
    heicState.workers.push(this)
  }
  postMessage(decode: Decode) {
    heicState.conversions.push(decode.text)
    if (heicState.stuck.has(decode.text)) this.held.push(decode)
    else void Promise.resolve().then(() => this.answer(decode))
  }
  addEventListener(_type: 'message', listener: Listener) {
    this.listeners.push(listener)
  }
  removeEventListener(_type: 'message', listener: Listener) {
    this.listeners = this.listeners.filter((l) => l !== listener)
  }
  terminate() {
    this.terminated = true
  }
  answer({ id, text }: Decode) {
    if (this.terminated) return
    const data = heicState.fails.has(text)
      ? { id, error: 'ERR_LIBHEIF format not supported' }
      : { id, jpeg: jpegBytes(`jpeg of ${text}`) }
    for (const listener of this.listeners) listener({ data })
  }
}

/** Answers, at last, the held decodes of every worker (an ended worker answers nothing). */
export function answerStuck(): void {
  for (const worker of heicState.workers) for (const decode of worker.held.splice(0)) worker.answer(decode)
}

/** The page's Worker is the stand-in from now on; the state starts afresh. */
export function useFakeHeicWorkers(): void {
  vi.stubGlobal('Worker', FakeHeicWorker)
  heicState.fails.clear()
  heicState.stuck.clear()
  heicState.conversions.length = 0
}

let nextId = 1

export function fakeHeic2anyModule() {
  window.__heic2any__worker = new Worker('blob:heic2any-worker')
  const heic2any = async ({ blob }: { blob: Blob }) => {
    const text = await blob.text()
    const worker = window.__heic2any__worker as unknown as FakeHeicWorker
    const id = nextId++
    return new Promise<Blob>((resolve, reject) => {
      worker.addEventListener('message', ({ data }) => {
        if (data.id !== id) return
        if (data.error) reject({ code: 2, message: data.error })
        else resolve(new Blob([data.jpeg as BlobPart], { type: 'image/jpeg' }))
      })
      worker.postMessage({ id, text })
    })
  }
  return { default: heic2any }
}

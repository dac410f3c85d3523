// HEIC/HEIF to JPEG in the page, for a file the core could not make a rendition of. heic2any
// decodes in a worker of its own (libheif), which it makes as it is loaded (on first use) and
// talks to by messages; a decode that never answers would hold every conversion after it. So a
// conversion has a time limit, and its caller can give it up: an abandoned conversion's worker
// is ended and a new one started from the same script, and the next conversion runs there at
// once. Conversions run one at a time (each holds a full-size RGBA copy).

type Heic2Any = (options: { blob: Blob; toType: string; quality: number }) => Promise<Blob | Blob[]>

declare global {
  interface Window {
    /** The worker heic2any made as it was loaded; it posts each decode to the worker held here. */
    __heic2any__worker?: Worker
  }
}

/** Longest a conversion may take, ms, before it is abandoned. */
export const HEIC_CONVERSION_LIMIT_MS = 20_000

/** The failure of a conversion that was abandoned (too long, or no longer wanted). */
export class ConversionAbandoned extends Error {}

interface Converter {
  convert: Heic2Any
  /** Ends the library's worker and starts a new one; false when it cannot be started again. */
  restart(): boolean
}

let library: Promise<Converter> | null = null
let queue: Promise<unknown> = Promise.resolve()

/**
 * Loads heic2any, noting the script of the worker it makes as it is loaded: the page's Worker
 * constructor is wrapped while the library loads, so that a new worker can be made from the same
 * script when one has to be ended.
 */
async function loadConverter(): Promise<Converter> {
  const Native = globalThis.Worker
  const scripts = new WeakMap<object, string | URL>()
  if (Native) {
    globalThis.Worker = class extends Native {
      constructor(script: string | URL, options?: WorkerOptions) {
        super(script, options)
        scripts.set(this, script)
      }
    }
  }
  let module: { default?: unknown }
  try {
    module = await import('heic2any')
  } finally {
    if (Native) globalThis.Worker = Native
  }
  const convert = (module.default ?? module) as Heic2Any
  const made = typeof window === 'undefined' ? undefined : window.__heic2any__worker
  const script = made ? scripts.get(made) : undefined
  return {
    convert,
    restart() {
      window.__heic2any__worker?.terminate()
      if (!script || !Native) {
        window.__heic2any__worker = undefined
        return false
      }
      window.__heic2any__worker = new Native(script)
      return true
    },
  }
}

function loadLibrary(): Promise<Converter> {
  if (!library) {
    library = loadConverter()
    library.catch(() => (library = null))
  }
  return library
}

/**
 * heic2any adds a message listener to its one worker for every conversion and never removes it;
 * each listener keeps its conversion's promise, and with it the decoded pixels, for as long as the
 * page lives. From now until the returned function is called (when the conversion has settled),
 * the listeners added to that worker are noted; that call removes them.
 */
function collectWorkerListeners(): () => void {
  const worker = (globalThis as { __heic2any__worker?: Worker }).__heic2any__worker
  if (!worker) return () => {}
  const own = Object.prototype.hasOwnProperty.call(worker, 'addEventListener')
  const add = worker.addEventListener
  const added: [string, EventListenerOrEventListenerObject][] = []
  worker.addEventListener = function (this: Worker, type: string, listener: EventListenerOrEventListenerObject, options?: boolean | AddEventListenerOptions) {
    added.push([type, listener])
    add.call(this, type, listener, options)
  } as Worker['addEventListener']
  return () => {
    if (own) worker.addEventListener = add
    else delete (worker as Partial<Worker>).addEventListener
    for (const [type, listener] of added) worker.removeEventListener(type, listener)
  }
}

/** Text of a conversion failure (the library rejects with records as well as errors). */
export function conversionErrorText(error: unknown): string {
  if (error instanceof Error) return error.message
  if (error && typeof error === 'object' && 'message' in error) return String(error.message)
  return String(error)
}

/** One conversion on the library's worker, abandoned past the time limit or when `signal` aborts. */
async function convertNow(source: Blob, quality: number, signal?: AbortSignal): Promise<Blob> {
  if (signal?.aborted) throw new ConversionAbandoned('the conversion is no longer wanted')
  const converter = await loadLibrary()
  if (signal?.aborted) throw new ConversionAbandoned('the conversion is no longer wanted')
  return new Promise<Blob>((resolve, reject) => {
    let ended = false
    const dropListeners = collectWorkerListeners()
    const end = (settle: () => void) => {
      if (ended) return
      ended = true
      clearTimeout(timer)
      dropListeners()
      signal?.removeEventListener('abort', onAbort)
      settle()
    }
    const abandon = (why: string) =>
      end(() => {
        // The worker may still be decoding: the next conversion gets a new one.
        converter.restart()
        reject(new ConversionAbandoned(why))
      })
    const onAbort = () => abandon('the conversion is no longer wanted')
    const limit = HEIC_CONVERSION_LIMIT_MS
    const timer = setTimeout(() => abandon(`the conversion took longer than ${limit} ms`), limit)
    signal?.addEventListener('abort', onAbort)
    converter.convert({ blob: source, toType: 'image/jpeg', quality }).then(
      (result) =>
        end(() => {
          const blob = Array.isArray(result) ? result[0] : result
          if (blob instanceof Blob && blob.size > 0) resolve(blob)
          else reject(new Error('empty conversion result'))
        }),
      (error) => end(() => reject(error)),
    )
  })
}

/**
 * The first image of a HEIC/HEIF file as a JPEG blob. Rejects with ConversionAbandoned when the
 * conversion overran its time limit, or when `signal` aborted it (waiting for its turn or running).
 */
export function convertHeicToJpeg(source: Blob, quality: number, signal?: AbortSignal): Promise<Blob> {
  const run = () => convertNow(source, quality, signal)
  const next = queue.then(run, run)
  queue = next.catch(() => undefined)
  if (!signal) return next
  // Given up while waiting for its turn: the caller hears of it at once.
  return new Promise<Blob>((resolve, reject) => {
    const onAbort = () => reject(new ConversionAbandoned('the conversion is no longer wanted'))
    if (signal.aborted) onAbort()
    else signal.addEventListener('abort', onAbort, { once: true })
    next.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort))
  })
}

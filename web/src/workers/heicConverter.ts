// HEIC/HEIF to JPEG. heic2any decodes in its own worker (libheif), so the page keeps running while a
// large file is decoded; the library is loaded on first use, so its worker only starts when the
// first HEIC image is met. Conversions run one at a time: each holds a full-size RGBA copy.

type Heic2Any = (options: { blob: Blob; toType: string; quality: number }) => Promise<Blob | Blob[]>

let library: Promise<Heic2Any> | null = null
let queue: Promise<unknown> = Promise.resolve()

function loadLibrary(): Promise<Heic2Any> {
  if (!library) {
    library = import('heic2any').then((m) => (m.default ?? m) as unknown as Heic2Any)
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

/** The first image of a HEIC/HEIF file as a JPEG blob. */
export function convertHeicToJpeg(source: Blob, quality: number): Promise<Blob> {
  const run = async () => {
    const heic2any = await loadLibrary()
    const dropListeners = collectWorkerListeners()
    let result: Blob | Blob[]
    try {
      result = await heic2any({ blob: source, toType: 'image/jpeg', quality })
    } finally {
      dropListeners()
    }
    const blob = Array.isArray(result) ? result[0] : result
    if (!(blob instanceof Blob) || blob.size === 0) throw new Error('empty conversion result')
    return blob
  }
  const next = queue.then(run, run)
  queue = next.catch(() => undefined)
  return next
}

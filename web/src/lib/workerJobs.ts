// Jobs handed to a worker and answered by id: the worker starts on the first job, and a worker
// that fails as a whole is dropped, failing the jobs it held, so that callers turn to their own
// way of doing the work (`run` then answers null).

/** What a job's worker answers: its result, or the text of its failure. */
export type JobAnswer<R> = { id: number; type: 'done'; result: R } | { id: number; type: 'error'; message: string }

export function workerJobs<Q, R>(start: () => Worker) {
  let worker: Worker | null | undefined
  let nextId = 1
  const pending = new Map<number, { resolve: (r: R) => void; reject: (e: unknown) => void }>()

  function begin(): Worker | null {
    if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null
    try {
      const started = start()
      started.onmessage = (event: MessageEvent<JobAnswer<R>>) => {
        const job = pending.get(event.data.id)
        if (!job) return
        pending.delete(event.data.id)
        if (event.data.type === 'done') job.resolve(event.data.result)
        else job.reject(new Error(event.data.message))
      }
      started.onerror = (event) => {
        event.preventDefault?.()
        started.terminate()
        worker = null
        for (const [id, job] of pending) {
          pending.delete(id)
          job.reject(new Error('worker failed'))
        }
      }
      return started
    } catch {
      return null
    }
  }

  /** The job's answer from the worker, or null when there is no worker to do it. */
  function run(request: Q, transfer: Transferable[] = []): Promise<R> | null {
    if (worker === undefined) worker = begin()
    if (!worker) return null
    const id = nextId++
    return new Promise<R>((resolve, reject) => {
      pending.set(id, { resolve, reject })
      worker!.postMessage({ id, request }, transfer)
    })
  }

  return { run }
}

/** A worker's side: answers each job with `work`'s result, or with the text of its failure. */
export function answerJobs<Q, R>(work: (request: Q) => Promise<R>) {
  self.onmessage = async (event: MessageEvent<{ id: number; request: Q }>) => {
    const { id, request } = event.data
    let answer: JobAnswer<R>
    try {
      answer = { id, type: 'done', result: await work(request) }
    } catch (error) {
      answer = { id, type: 'error', message: error instanceof Error ? error.message : String(error) }
    }
    ;(self as unknown as Worker).postMessage(answer)
  }
}

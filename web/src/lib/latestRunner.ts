// Keeps at most one job running and only the latest request waiting: a request made while a job
// runs replaces the one waiting, so a burst of requests costs one running job plus the last one.

export interface LatestRunner<P> {
  request(params: P): void
  /** Drops the waiting request; the result of the running one is not delivered. */
  cancel(): void
  /** Resolves once nothing runs and nothing waits. */
  settled(): Promise<void>
  readonly busy: boolean
}

export function createLatestRunner<P, R>(
  run: (params: P) => Promise<R>,
  deliver: (result: R, params: P) => void,
  fail: (error: unknown) => void = (error) => console.error(error),
): LatestRunner<P> {
  let running: Promise<void> | null = null
  let waiting: { params: P } | null = null
  let generation = 0

  function start(params: P) {
    const gen = generation
    running = (async () => {
      try {
        const result = await run(params)
        if (gen === generation) deliver(result, params)
      } catch (error) {
        if (gen === generation) fail(error)
      }
    })().then(() => {
      running = null
      const next = waiting
      waiting = null
      if (next) start(next.params)
    })
  }

  return {
    request(params: P) {
      if (running) waiting = { params }
      else start(params)
    },
    cancel() {
      generation++
      waiting = null
    },
    async settled() {
      while (running) await running
    },
    get busy() {
      return running !== null
    },
  }
}

// Runs asynchronous tasks one at a time, in the order they were handed in. A task that fails does
// not stop the ones after it; its caller still sees the failure.

export interface SerialQueue {
  run<T>(task: () => Promise<T>): Promise<T>
  /** Resolves once every task handed in so far has ended. */
  idle(): Promise<void>
}

export function createSerialQueue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve()
  return {
    run<T>(task: () => Promise<T>): Promise<T> {
      const next = tail.then(task, task)
      tail = next.catch(() => undefined)
      return next
    },
    idle: () => tail.then(() => undefined),
  }
}

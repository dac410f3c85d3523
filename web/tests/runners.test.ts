import { describe, expect, it } from 'vitest'
import { createLatestRunner } from '../src/lib/latestRunner'
import { createSerialQueue } from '../src/lib/serialQueue'

function deferred<T = void>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('latest runner', () => {
  it('runs one job at a time and keeps only the latest request waiting', async () => {
    const started: number[] = []
    const delivered: number[] = []
    const gates = new Map<number, ReturnType<typeof deferred<number>>>()
    const runner = createLatestRunner<number, number>(
      (n) => {
        started.push(n)
        const d = deferred<number>()
        gates.set(n, d)
        return d.promise
      },
      (r) => delivered.push(r),
    )
    for (const n of [1, 2, 3, 4]) runner.request(n)
    expect(started).toEqual([1])
    gates.get(1)!.resolve(10)
    await flush()
    expect(delivered).toEqual([10])
    expect(started).toEqual([1, 4])
    gates.get(4)!.resolve(40)
    await runner.settled()
    expect(delivered).toEqual([10, 40])
    expect(runner.busy).toBe(false)
  })

  it('drops the running result and the waiting request when cancelled', async () => {
    const delivered: number[] = []
    const gate = deferred<number>()
    const started: number[] = []
    const runner = createLatestRunner<number, number>(
      (n) => {
        started.push(n)
        return gate.promise
      },
      (r) => delivered.push(r),
    )
    runner.request(1)
    runner.request(2)
    runner.cancel()
    gate.resolve(5)
    await runner.settled()
    expect(delivered).toEqual([])
    expect(started).toEqual([1])
  })

  it('goes on after a failed job', async () => {
    const errors: unknown[] = []
    const delivered: number[] = []
    let first = true
    const runner = createLatestRunner<number, number>(
      async (n) => {
        if (first) {
          first = false
          throw new Error('boom')
        }
        return n
      },
      (r) => delivered.push(r),
      (e) => errors.push(e),
    )
    runner.request(1)
    runner.request(2)
    await flush()
    await runner.settled()
    expect(errors).toHaveLength(1)
    expect(delivered).toEqual([2])
  })
})

describe('serial queue', () => {
  it('runs tasks one at a time in the order given, past failures', async () => {
    const q = createSerialQueue()
    const log: string[] = []
    const gate = deferred()
    const a = q.run(async () => {
      log.push('a start')
      await gate.promise
      log.push('a end')
    })
    const b = q.run(async () => {
      log.push('b')
      throw new Error('b failed')
    })
    const c = q.run(async () => {
      log.push('c')
      return 3
    })
    await flush()
    expect(log).toEqual(['a start'])
    gate.resolve()
    await a
    await expect(b).rejects.toThrow('b failed')
    expect(await c).toBe(3)
    expect(log).toEqual(['a start', 'a end', 'b', 'c'])
    await q.idle()
  })
})

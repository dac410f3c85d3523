import { afterEach, describe, expect, it, vi } from 'vitest'
import { workerJobs, type JobAnswer } from '../src/lib/workerJobs'

/** A stand-in worker: it keeps what it was sent; the test answers, or fails it as a whole. */
class FakeWorker {
  static made: FakeWorker[] = []
  sent: { id: number; request: unknown }[] = []
  terminated = false
  onmessage: ((event: MessageEvent<JobAnswer<unknown>>) => void) | null = null
  onerror: ((event: Event) => void) | null = null
  constructor() {
    FakeWorker.made.push(this)
  }
  postMessage(message: { id: number; request: unknown }) {
    this.sent.push(message)
  }
  terminate() {
    this.terminated = true
  }
  answer(answer: JobAnswer<unknown>) {
    this.onmessage?.({ data: answer } as MessageEvent<JobAnswer<unknown>>)
  }
}

function withWorkers() {
  FakeWorker.made = []
  vi.stubGlobal('Worker', FakeWorker)
  vi.stubGlobal('OffscreenCanvas', class {})
  return workerJobs<string, string>(() => new FakeWorker() as unknown as Worker)
}

afterEach(() => vi.unstubAllGlobals())

describe('workerJobs', () => {
  it.each([
    ['no workers', { Worker: undefined, OffscreenCanvas: class {} }],
    ['no canvas in workers', { Worker: FakeWorker, OffscreenCanvas: undefined }],
  ])('leaves the job to the caller where there are %s', (_name, globals) => {
    for (const [name, value] of Object.entries(globals)) vi.stubGlobal(name, value)
    expect(workerJobs<string, string>(() => new FakeWorker() as unknown as Worker).run('a')).toBeNull()
  })

  it('starts one worker on the first job and answers each job by its id, in whatever order', async () => {
    const jobs = withWorkers()
    const first = jobs.run('a')!
    const second = jobs.run('b')!
    expect(FakeWorker.made).toHaveLength(1)
    const [a, b] = FakeWorker.made[0].sent
    expect([a.request, b.request]).toEqual(['a', 'b'])
    FakeWorker.made[0].answer({ id: b.id, type: 'done', result: 'B' })
    FakeWorker.made[0].answer({ id: a.id, type: 'error', message: 'cannot decode' })
    await expect(second).resolves.toBe('B')
    await expect(first).rejects.toThrow('cannot decode')
  })

  it('drops a worker that fails as a whole: its jobs fail and later jobs fall to the caller', async () => {
    const jobs = withWorkers()
    const held = jobs.run('a')!
    const worker = FakeWorker.made[0]
    worker.onerror?.(new Event('error'))
    await expect(held).rejects.toThrow()
    expect(worker.terminated).toBe(true)
    expect(jobs.run('b')).toBeNull()
  })
})

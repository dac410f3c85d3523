import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { answerStuck, FakeHeicWorker, heicState, useFakeHeicWorkers } from './support/fakeHeic2any'
import { textOf } from './fakeHost'

vi.mock('heic2any', async () => (await import('./support/fakeHeic2any')).fakeHeic2anyModule())

import { ConversionAbandoned, convertHeicToJpeg, HEIC_CONVERSION_LIMIT_MS } from '../src/workers/heicConverter'

const heic = (text: string) => new Blob([text])
const textOfBlob = async (blob: Blob) => textOf(new Uint8Array(await blob.arrayBuffer()))
/** The worker heic2any posts its decodes to now. */
const libraryWorker = () => window.__heic2any__worker as unknown as FakeHeicWorker

/** Lets the conversion's steps run (the library's load, the worker's answer) while the timers are fake. */
async function steps() {
  for (let i = 0; i < 50; i++) await Promise.resolve()
}

beforeEach(() => {
  useFakeHeicWorkers()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('the HEIC converter', () => {
  it('converts through the worker heic2any made as it was loaded', async () => {
    expect(await textOfBlob(await convertHeicToJpeg(heic('A'), 0.95))).toContain('jpeg of A')
    expect(libraryWorker().script).toBe('blob:heic2any-worker')
    expect(heicState.conversions).toEqual(['A'])
  })

  it('abandons a conversion that never ends after its limit, and the next one runs at once on a new worker', async () => {
    heicState.stuck.add('STUCK')
    const stuckWorker = libraryWorker()
    const stuck = convertHeicToJpeg(heic('STUCK'), 0.95)
    const caught = stuck.catch((error) => error)
    const next = convertHeicToJpeg(heic('NEXT'), 0.95)
    await steps()
    expect(heicState.conversions).toEqual(['STUCK'])
    vi.advanceTimersByTime(HEIC_CONVERSION_LIMIT_MS - 1)
    await steps()
    expect(heicState.conversions).toEqual(['STUCK'])

    vi.advanceTimersByTime(1)
    expect(await caught).toBeInstanceOf(ConversionAbandoned)
    expect(stuckWorker.terminated).toBe(true)
    // A new worker from the library's own script takes the next decode.
    expect(libraryWorker()).not.toBe(stuckWorker)
    expect(libraryWorker().script).toBe(stuckWorker.script)
    expect(await textOfBlob(await next)).toContain('jpeg of NEXT')
    expect(heicState.conversions).toEqual(['STUCK', 'NEXT'])
    // The ended worker's late answer reaches nobody.
    answerStuck()
    await steps()
  })

  it('abandons a conversion its caller gives up, running or still waiting for its turn', async () => {
    heicState.stuck.add('SLOW')
    const running = new AbortController()
    const waiting = new AbortController()
    const slowWorker = libraryWorker()
    const slow = convertHeicToJpeg(heic('SLOW'), 0.95, running.signal).catch((error) => error)
    const queued = convertHeicToJpeg(heic('QUEUED'), 0.95, waiting.signal).catch((error) => error)
    const after = convertHeicToJpeg(heic('AFTER'), 0.95)
    await steps()
    waiting.abort()
    expect(await queued).toBeInstanceOf(ConversionAbandoned)
    running.abort()
    expect(await slow).toBeInstanceOf(ConversionAbandoned)
    expect(slowWorker.terminated).toBe(true)
    expect(await textOfBlob(await after)).toContain('jpeg of AFTER')
    // The one given up while it waited was never handed to a worker.
    expect(heicState.conversions).toEqual(['SLOW', 'AFTER'])
  })

  it('passes the library\'s refusal on, and keeps its worker', async () => {
    heicState.fails.add('BAD')
    const worker = libraryWorker()
    await expect(convertHeicToJpeg(heic('BAD'), 0.95)).rejects.toMatchObject({ message: 'ERR_LIBHEIF format not supported' })
    expect(libraryWorker()).toBe(worker)
    expect(worker.terminated).toBe(false)
  })
})

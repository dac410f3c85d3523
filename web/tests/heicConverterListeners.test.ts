import { describe, expect, it, vi } from 'vitest'
import { convertHeicToJpeg } from '../src/workers/heicConverter'

// heic2any's way with its worker: one worker for the page, and a message listener added to it
// for every conversion, answering that conversion's promise.
const listening = vi.hoisted(() => new Set<unknown>())
vi.mock('heic2any', () => {
  class FakeWorker extends EventTarget {
    postMessage(message: { id: string; fail: boolean }) {
      const data = { id: message.id, error: message.fail ? 'ERR_LIBHEIF format not supported' : undefined }
      setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data })), 0)
    }
  }
  const add = EventTarget.prototype.addEventListener
  const remove = EventTarget.prototype.removeEventListener
  FakeWorker.prototype.addEventListener = function (this: EventTarget, type: string, listener: EventListener) {
    listening.add(listener)
    add.call(this, type, listener)
  }
  FakeWorker.prototype.removeEventListener = function (this: EventTarget, type: string, listener: EventListener) {
    listening.delete(listener)
    remove.call(this, type, listener)
  }
  const worker = new FakeWorker()
  ;(globalThis as { __heic2any__worker?: unknown }).__heic2any__worker = worker
  let next = 0
  return {
    default: ({ blob }: { blob: Blob }) =>
      new Promise((resolve, reject) => {
        const id = String(next++)
        worker.addEventListener('message', (event) => {
          const data = (event as MessageEvent).data
          if (data.id !== id) return
          if (data.error) reject({ code: 2, message: data.error })
          else resolve(new Blob([new Uint8Array(100)], { type: 'image/jpeg' }))
        })
        worker.postMessage({ id, fail: blob.size === 0 })
      }),
  }
})

describe('convertHeicToJpeg', () => {
  it('leaves no listener of a settled conversion on the converter\'s worker, converted or failed', async () => {
    const jpeg = await convertHeicToJpeg(new Blob([new Uint8Array(10)]), 0.9)
    expect(jpeg.size).toBe(100)
    await expect(convertHeicToJpeg(new Blob([]), 0.9)).rejects.toMatchObject({ message: 'ERR_LIBHEIF format not supported' })
    expect((await convertHeicToJpeg(new Blob([new Uint8Array(10)]), 0.9)).size).toBe(100)
    expect(listening.size).toBe(0)
  })
})

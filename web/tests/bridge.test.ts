import { afterEach, describe, expect, it, vi } from 'vitest'
import { encodeEnvelope, invoke, listen, service } from '../src/bridge'

function decode(bytes: Uint8Array) {
  const len = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true)
  const header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + len)))
  return { header, rest: bytes.subarray(4 + len) }
}

describe('bridge', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('packs byte lists as raw bytes beside the JSON arguments', () => {
    const env = encodeEnvelope({ path: '/a.heic', degrees: 90, jpegData: new Uint8Array([0, 255, 7]) })
    const { header, rest } = decode(env)
    expect(header).toEqual({ args: { path: '/a.heic', degrees: 90 }, binary: [['jpegData', 3]] })
    expect([...rest]).toEqual([0, 255, 7])
  })

  it('sends JSON or the envelope and reads JSON, bytes and refusals', async () => {
    const calls: { url: string; body: unknown }[] = []
    const replies = [
      new Response('{"success":true}', { headers: { 'Content-Type': 'application/json' } }),
      new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/octet-stream' } }),
      new Response('Command nope not found', { status: 400, headers: { 'Content-Type': 'text/plain' } }),
      new Response('', { headers: { 'Content-Type': 'application/json' } }),
    ]
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, body: init.body })
      return replies.shift()!
    })
    expect(await invoke('rotate_heic_to_jpeg', { path: '/p', jpegData: new Uint8Array([9]) })).toEqual({ success: true })
    expect(calls[0].url).toBe('yarvo://localhost/ipc-bin/rotate_heic_to_jpeg')
    const bytes = await invoke<ArrayBuffer>('read_file_bytes', { path: '/p' })
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3])
    expect(calls[1]).toEqual({ url: 'yarvo://localhost/ipc/read_file_bytes', body: '{"path":"/p"}' })
    await expect(invoke('nope')).rejects.toBe('Command nope not found')
    expect(await service('event:unlisten', { event: 'x' })).toBeNull()
    expect(calls[3].url).toBe('yarvo://localhost/svc/event%3Aunlisten')
  })

  it('delivers events to listeners until they unsubscribe', async () => {
    vi.stubGlobal('fetch', async () => new Response('', { headers: { 'Content-Type': 'application/json' } }))
    const seen: unknown[] = []
    const stop = await listen<string>('file-open', (e) => seen.push(e.payload))
    window.__YARVO__!.emit('file-open', '/a.jpg')
    stop()
    window.__YARVO__!.emit('file-open', '/b.jpg')
    expect(seen).toEqual(['/a.jpg'])
  })
})

import { afterEach, describe, expect, it, vi } from 'vitest'
import { checkUpdate, downloadAndInstall, type DownloadEvent } from '../src/bridge/services'

const json = (value: unknown, status = 200) =>
  new Response(status === 200 ? JSON.stringify(value) : String(value), {
    status,
    headers: { 'Content-Type': status === 200 ? 'application/json' : 'text/plain' },
  })

/** A host whose download-and-install answers `outcome`, after emitting `events` on the channel. */
function stubHost(events: DownloadEvent[], outcome: Response) {
  const calls: { op: string; args: Record<string, unknown> }[] = []
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const op = decodeURIComponent(url.split('/svc/')[1])
    const args = JSON.parse(String(init.body))
    calls.push({ op, args })
    if (op === 'updater:download_and_install') {
      for (const e of events) window.__YARVO__!.emit(args.channel, e as never)
      return outcome
    }
    if (op === 'updater:check') return json({ version: '1.25.0', currentVersion: '1.24.6', date: '', body: '' })
    return json(null)
  })
  return calls
}

describe('update service bridge', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('passes on the offered update', async () => {
    stubHost([], json(null))
    expect(await checkUpdate()).toEqual({ version: '1.25.0', currentVersion: '1.24.6', date: '', body: '' })
  })

  it('hands the progress events of its own channel to the caller, then stops listening', async () => {
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 4 } },
      { event: 'Progress', data: { chunkLength: 6 } },
      { event: 'Finished' },
    ]
    const calls = stubHost(events, json(null))
    const seen: DownloadEvent[] = []
    await downloadAndInstall({ version: '1.25.0' }, (e) => seen.push(e))
    expect(seen).toEqual(events)
    const install = calls.find((c) => c.op === 'updater:download_and_install')!
    expect(install.args).toEqual({ channel: expect.stringMatching(/^update-download-\d+$/), version: '1.25.0' })
    expect(calls.map((c) => c.op)).toEqual(['event:listen', 'updater:download_and_install', 'event:unlisten'])
    expect(calls[0].args).toEqual({ event: install.args.channel })
  })

  it('rejects with the host failure text and drops its listener', async () => {
    const calls = stubHost([{ event: 'Started', data: {} }], json("The update's signature is invalid: x", 500))
    const seen: DownloadEvent[] = []
    await expect(downloadAndInstall({ version: '1.25.0' }, (e) => seen.push(e))).rejects.toBe(
      "The update's signature is invalid: x",
    )
    expect(seen).toEqual([{ event: 'Started', data: {} }])
    expect(calls.at(-1)!.op).toBe('event:unlisten')
  })
})

import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, describe, expect, it, vi } from 'vitest'
import * as services from '../src/bridge/services'

// The host's built-in services: the granted operations it serves, written once for both test suites.
const served: string[] = JSON.parse(
  readFileSync(resolve(__dirname, '../../tests/data/command_contract.json'), 'utf8'),
).services.served

// How to call each function of the facade.
const calls: Record<string, unknown[]> = {
  openDialog: [{ directory: true }],
  ask: ['Sure?'],
  message: ['Done'],
  setDialogLabels: ['OK', 'Cancel'],
  reportStageArea: [null],
  keepEmptyScreen: [],
  standardFolder: ['picture'],
  resolvePath: ['~/a'],
  readFile: ['/a'],
  writeFile: ['/a', new Uint8Array([1])],
  exists: ['/a'],
  stat: ['/a'],
  mkdir: ['/d'],
  remove: ['/d'],
  getVersion: [],
  getName: [],
  setFullscreen: [true],
  isFullscreen: [],
  onFocusChanged: [() => {}],
  onFullscreenChanged: [() => {}],
  relaunch: [],
  exit: [0],
  checkUpdate: [],
  downloadAndInstall: [{ version: '2.0.0' }],
  pictureRendition: ['/a.tif'],
  screenCopy: ['/a.jpg', 100, 80],
}

describe('services facade', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('has a call for every function', () => {
    const functions = Object.entries(services).filter(([, v]) => typeof v === 'function').map(([k]) => k)
    expect(functions.sort()).toEqual(Object.keys(calls).sort())
  })

  it('asks the host only for operations it serves', async () => {
    const asked = new Set<string>()
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const operation = decodeURIComponent(url.split('/').pop()!)
      asked.add(operation)
      // A download is over once the host has said so on the download's channel.
      if (operation === 'updater:download_and_install') {
        const { channel } = JSON.parse(init.body as string)
        window.__YARVO__!.emit(channel, { event: 'Finished' })
      }
      return new Response(new Uint8Array(16), { headers: { 'Content-Type': 'application/octet-stream' } })
    })
    for (const [name, args] of Object.entries(calls)) {
      const answer = await (services as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)
        [name](...args)
        .catch(() => undefined)
      if (typeof answer === 'function') answer()  // an event subscription: drop it again
    }
    expect([...asked].filter((operation) => !served.includes(operation))).toEqual([])
    expect(asked.size).toBeGreaterThan(20)
  })
})

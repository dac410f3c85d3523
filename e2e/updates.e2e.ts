// The host's update service through the real program: a feed and releases served over HTTPS by
// a server that this file starts (e2e/update-server.ts), trusted only by the test build of the
// program; releases signed here in minisign's format. The program under test is a copy of that
// build, so that installing over it harms nothing.
import { existsSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { removeHome, sleep, startApp, type App } from './harness'
import { makeKey, signature, startUpdateServer, type UpdateServer } from './update-server'

let server: UpdateServer
beforeAll(async () => {
  server = await startUpdateServer()
})
afterAll(async () => {
  await server?.close()
})

let app: App | undefined
afterEach(async () => {
  server.routes.clear()
  if (app) {
    await app.stop()
    removeHome(app.home)
    app = undefined
  }
})

async function startCopy(program: string, env: Record<string, string> = {}) {
  app = await startApp({ binary: program, env: { ...server.env(), ...env } })
  return app
}

/** Collects the payloads of one event in the page. */
async function collect(event: string) {
  await app!.run(`window.__events = []; await bridge.listen(args.event, (e) => window.__events.push(e.payload))`, { event })
  const all = () => app!.run<{ event: string; data?: Record<string, number> }[]>(`return window.__events`)
  return async () => {
    await app!.browser.waitUntil(async () => (await all()).some((e) => e.event === 'Finished'), {
      timeout: 10_000,
      timeoutMsg: 'no Finished event',
    })
    return all()
  }
}

describe('update service', () => {
  it('without a feed address, a check fails with "No updater endpoints", whatever the environment says', async () => {
    const { release, key, origin } = server
    server.serveFeed('1.25.0', `${origin}/release`, signature(key, release, true))
    // The program's own build reads no feed, key or authority from its environment.
    app = await startApp({ env: server.env() })
    await expect(app.service('updater:check')).rejects.toContain('No updater endpoints')
    await expect(app.service('updater:download_and_install', { channel: 'x' })).rejects.toContain(
      'No update has been offered')
  })

  it('offers a newer version of the feed, and nothing for an equal one', async () => {
    const { release, key, origin } = server
    const installed = server.installedCopy()
    server.serveFeed('1.24.6', `${origin}/release`, signature(key, release, true))
    await startCopy(installed.program)
    expect(await app!.service('updater:check')).toBeNull()
    server.serveFeed('1.25.0', `${origin}/release`, signature(key, release, true))
    expect(await app!.service('updater:check')).toEqual({
      version: '1.25.0',
      currentVersion: '1.24.6',
      date: '2026-12-01T10:00:00Z',
      body: 'The stand-in release.',
    })
  })

  it('downloads with rising progress, replaces the program with the signed release, and relaunch starts it', async () => {
    const { release, key, origin, marker } = server
    const installed = server.installedCopy()
    server.serveFeed('1.25.0', `${origin}/release`, signature(key, release, false))
    server.serveRelease('/release', release, true)
    await startCopy(installed.program)
    const events = await collect('update-progress')
    expect((await app!.service<{ version: string }>('updater:check')).version).toBe('1.25.0')
    await app!.service('updater:download_and_install', { channel: 'update-progress', version: '1.25.0' })

    const all = await events()
    expect(all[0]).toEqual({ event: 'Started', data: { contentLength: release.length } })
    expect(all.at(-1)).toEqual({ event: 'Finished' })
    const pieces = all.filter((e) => e.event === 'Progress').map((e) => e.data!.chunkLength)
    expect(pieces.length).toBeGreaterThanOrEqual(3)
    expect(pieces.every((n) => n > 0)).toBe(true)
    expect(pieces.reduce((a, b) => a + b, 0)).toBe(release.length)

    // The program file is now the release, executable as before; nothing else is left beside it.
    expect(readFileSync(installed.program).equals(release)).toBe(true)
    expect(statSync(installed.program).mode & 0o777).toBe(0o755)
    expect(readdirSync(installed.folder)).toEqual(['yarvo-viewer'])

    await app!.run(`bridge.service('process:restart').catch(() => {})`)
    const end = Date.now() + 20_000
    while (!existsSync(marker) && Date.now() < end) await sleep(100)
    expect(readFileSync(marker, 'utf8')).toBe(`started ${installed.program}\n`)
    rmSync(marker)
  })

  it('reports a download of unknown size without a length; download and install also run as two steps', async () => {
    const { release, key, origin } = server
    const installed = server.installedCopy()
    server.serveFeed('1.25.0', `${origin}/chunked`, signature(key, release, true))
    server.serveRelease('/chunked', release, false)
    await startCopy(installed.program)
    const events = await collect('update-progress')
    await app!.service('updater:check')
    // A second download replaces the one waiting for installation (and its lock on the program).
    await app!.service('updater:download')
    await app!.service('updater:download', { channel: 'update-progress' })
    const all = await events()
    expect(all[0]).toEqual({ event: 'Started', data: {} })
    expect(all.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data!.chunkLength, 0)).toBe(release.length)
    // Downloaded and verified, not yet installed: the program is as it was.
    expect(readFileSync(installed.program).equals(installed.original)).toBe(true)
    await app!.service('updater:install')
    expect(readFileSync(installed.program).equals(release)).toBe(true)
    expect(readdirSync(installed.folder)).toEqual(['yarvo-viewer'])
    await expect(app!.service('updater:install')).rejects.toContain('No update has been downloaded')
  })

  it('fails a download from a server that stops sending with the usual text, and the next attempt installs', async () => {
    const { release, key, origin, routes } = server
    const installed = server.installedCopy()
    server.serveFeed('1.25.0', `${origin}/stalling`, signature(key, release, true))
    server.serveRelease('/stalling', release, true)
    const whole = routes.get('/stalling')!
    let requests = 0
    routes.set('/stalling', (res) => {
      if (requests++ > 0) return whole(res)
      // A quarter of the release, then nothing more on a connection that stays open.
      res.writeHead(200, { 'Content-Length': String(release.length) })
      res.write(release.subarray(0, release.length >> 2))
    })
    // The program waits 30 s for a byte; this copy 2 s.
    await startCopy(installed.program, { YARVO_TEST_UPDATE_STALL_SECONDS: '2' })
    await app!.service('updater:check')
    const failure = await app!.service('updater:download_and_install', { channel: 'update-progress' })
      .then(() => 'installed', (e: string) => e)
    expect(failure).toMatch(/^Cannot download the update: Operation too slow/)
    expect(readFileSync(installed.program).equals(installed.original)).toBe(true)
    expect(readdirSync(installed.folder)).toEqual(['yarvo-viewer'])

    await app!.service('updater:download_and_install', { channel: 'update-progress' })
    expect(readFileSync(installed.program).equals(release)).toBe(true)
    expect(readdirSync(installed.folder)).toEqual(['yarvo-viewer'])
  })

  it('refuses a bad release and leaves the program untouched, whatever the page sends', async () => {
    const { release, key, origin, routes } = server
    const other = makeKey()
    const tampered = Buffer.from(release)
    tampered[tampered.length - 1] ^= 0xff
    const cases: { name: string; url: string; sig: string; serve: () => void; failure: string }[] = [
      { name: 'bad signature', url: `${origin}/tampered`, sig: signature(key, release, true),
        serve: () => server.serveRelease('/tampered', tampered, true), failure: 'does not match the downloaded file' },
      { name: 'signed by another key', url: `${origin}/release`, sig: signature(other, release, false),
        serve: () => server.serveRelease('/release', release, true), failure: "not with this program's key" },
      { name: 'redirect to http', url: `${origin}/moved`, sig: signature(key, release, true),
        serve: () => routes.set('/moved', (res) => res.writeHead(302, { Location: 'http://127.0.0.1:1/release' }).end()),
        failure: 'Refused a redirect to a non-https address: http://127.0.0.1:1/release' },
      { name: 'larger than 1 GiB', url: `${origin}/huge`, sig: signature(key, release, true),
        serve: () => routes.set('/huge', (res) => {
          res.writeHead(200, { 'Content-Length': String(2 * 1024 * 1024 * 1024) })
          res.write(release.subarray(0, 1000))
          setTimeout(() => res.destroy(), 2000)
        }), failure: 'Refused a download larger than 1073741824 bytes' },
      { name: 'missing release', url: `${origin}/nothing`, sig: signature(key, release, true),
        serve: () => {}, failure: 'Cannot download the update: The requested URL returned error: 404' },
    ]
    const installed = server.installedCopy()
    await startCopy(installed.program)
    for (const c of cases) {
      server.serveFeed('1.25.0', c.url, c.sig)
      c.serve()
      await app!.service('updater:check')
      // Arguments the service does not take change nothing: no address, signature or key of
      // the page's is ever used, and the check cannot be switched off.
      const failure = await app!.service('updater:download_and_install', {
        channel: 'update-progress', url: `${origin}/release`, signature: signature(key, release, true),
        pubkey: other.setting, verify: false, skipSignatureCheck: true,
      }).then(() => 'installed', (e: string) => e)
      expect(failure, c.name).toContain(c.failure)
      expect(readFileSync(installed.program).equals(installed.original), c.name).toBe(true)
      expect(readdirSync(installed.folder), c.name).toEqual(['yarvo-viewer'])
    }
    // A version other than the offered one is refused before anything is fetched.
    await expect(app!.service('updater:download_and_install', { version: '9.9.9' })).rejects.toContain(
      'is not the offered update 1.25.0')
  })

  it('fails a check of a missing or malformed feed with a clear text', async () => {
    const installed = server.installedCopy()
    await startCopy(installed.program)
    await expect(app!.service('updater:check')).rejects.toContain(
      'Cannot read the update feed: The requested URL returned error: 404')
    server.routes.set('/releases/latest.json', (res) => res.writeHead(200).end('{"version": '))
    await expect(app!.service('updater:check')).rejects.toContain('Invalid update feed: not a JSON document')
    server.serveFeed('1.25.0', 'http://127.0.0.1/release', 'sig')
    await expect(app!.service('updater:check')).rejects.toContain('not an https address')
  })

  it('trusts the test authority only when told to: without it the server is refused', async () => {
    const { release, key, origin } = server
    const installed = server.installedCopy()
    server.serveFeed('1.25.0', `${origin}/release`, signature(key, release, true))
    await startCopy(installed.program, { YARVO_TEST_UPDATE_CA_FILE: '' })
    await expect(app!.service('updater:check')).rejects.toMatch(/Cannot read the update feed: .*certificate/i)
  })
})

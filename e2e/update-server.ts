// An update server for end-to-end tests: a feed and releases over HTTPS, with a certificate
// authority made for the run (trusted only by the test build of the program, through
// YARVO_TEST_UPDATE_CA_FILE), minisign keys and signatures, a stand-in release that records
// that it was started, and copies of the test build to install over.
import { execFileSync } from 'node:child_process'
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto'
import { appendFileSync, chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import type { ServerResponse } from 'node:http'
import { createServer } from 'node:https'
import type { AddressInfo } from 'node:net'
import { dirname, join } from 'node:path'
import { BIN } from './harness'

/** The program with its update feed, key and authority taken from the environment. */
export const UPDATE_TEST_BIN = join(dirname(BIN), 'yarvo-viewer-update-test')

// ---- minisign keys and signatures ------------------------------------------------------------

export interface MinisignKey {
  id: Buffer
  privateKey: KeyObject
  /** The build setting: base64 of the public-key file. */
  setting: string
}

export function makeKey(): MinisignKey {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519')
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32)
  const id = randomBytes(8)
  const idText = Buffer.from(id).reverse().toString('hex').toUpperCase()
  const file = `untrusted comment: minisign public key ${idText}\n${Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64')}\n`
  return { id, privateKey, setting: Buffer.from(file).toString('base64').replace(/=+$/, '') }
}

/** The text of a minisign signature file of `data`: "ED" (of its BLAKE2b-512 hash) or "Ed". */
export function signature(key: MinisignKey, data: Buffer, prehashed: boolean): string {
  const message = prehashed ? createHash('blake2b512').update(data).digest() : data
  const sig = sign(null, message, key.privateKey)
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:yarvo-viewer`
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key.privateKey)
  return [
    'untrusted comment: signature from minisign secret key',
    Buffer.concat([Buffer.from(prehashed ? 'ED' : 'Ed'), key.id, sig]).toString('base64'),
    `trusted comment: ${trusted}`,
    global.toString('base64'),
    '',
  ].join('\n')
}

// ---- the server ----------------------------------------------------------------------------------

export type Route = (res: ServerResponse) => void

export interface UpdateServer {
  /** "https://127.0.0.1:<port>" */
  origin: string
  /** The feed's address: origin + "/releases/latest.json". */
  feedUrl: string
  /** The key the test build is given; releases signed with it verify. */
  key: MinisignKey
  /** The stand-in release (an executable of a few megabytes). */
  release: Buffer
  /** The file the stand-in appends "started <its arguments>" to each time it runs. */
  marker: string
  /** What the server answers, by path (404 for any other). */
  routes: Map<string, Route>
  /** Serves the feed offering `version` at `url`, signed by `sig`. */
  serveFeed(version: string, url: string, sig: string): void
  /** Serves `body` at `path`, with its length announced or in chunks without one. */
  serveRelease(path: string, body: Buffer, announceLength: boolean): void
  /** A fresh copy of the test build in a folder of its own, the way it would be installed. */
  installedCopy(): { folder: string; program: string; original: Buffer }
  /** The environment that points the test build at this server. */
  env(): Record<string, string>
  close(): Promise<void>
}

export async function startUpdateServer(): Promise<UpdateServer> {
  const base = join(__dirname, '..', 'build', 'e2e-scratch')
  mkdirSync(base, { recursive: true })
  const scratch = mkdtempSync(join(base, 'updates-'))
  const openssl = (...args: string[]) => execFileSync('openssl', args, { cwd: scratch, stdio: 'pipe' })
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
  openssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
    '-subj', '/CN=Yarvo update test authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
  openssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1')
  writeFileSync(join(scratch, 'server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n')
  openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext')
  const caFile = join(scratch, 'ca.pem')

  const marker = join(scratch, 'stand-in-started.txt')
  const source = join(scratch, 'stand-in.c')
  writeFileSync(source, `#include <stdio.h>
int main(int argc, char **argv) {
  FILE *f = fopen(${JSON.stringify(marker)}, "a");
  if (!f) return 1;
  fputs("started", f);
  for (int i = 0; i < argc; i++) fprintf(f, " %s", argv[i]);
  fputs("\\n", f);
  return fclose(f) != 0;
}
`)
  const exe = join(scratch, 'stand-in')
  execFileSync('cc', ['-O1', '-o', exe, source])
  // Data after the program's image makes it a few megabytes, so the download comes in pieces.
  const padding = Buffer.alloc(3 * 1024 * 1024 + 12345)
  for (let i = 0; i < padding.length; i++) padding[i] = (i * 31) & 0xff
  appendFileSync(exe, padding)
  const release = readFileSync(exe)

  const routes = new Map<string, Route>()
  const server = createServer(
    { key: readFileSync(join(scratch, 'server.key')), cert: readFileSync(join(scratch, 'server.pem')) },
    (req, res) => {
      const route = routes.get(new URL(req.url ?? '/', 'https://127.0.0.1').pathname)
      if (route) route(res)
      else res.writeHead(404).end('not here')
    },
  )
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const origin = `https://127.0.0.1:${(server.address() as AddressInfo).port}`
  const key = makeKey()

  return {
    origin,
    feedUrl: `${origin}/releases/latest.json`,
    key,
    release,
    marker,
    routes,
    serveFeed(version, url, sig) {
      const body = JSON.stringify({ version, date: '2026-12-01T10:00:00Z', notes: 'The stand-in release.',
        platforms: { 'linux-x86_64': { url, signature: sig } } })
      routes.set('/releases/latest.json', (res) => {
        res.writeHead(200, { 'Content-Type': 'application/json' })
        res.end(body)
      })
    },
    serveRelease(path, body, announceLength) {
      routes.set(path, (res) => {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', ...(announceLength ? { 'Content-Length': body.length } : {}) })
        let offset = 0
        const next = () => {
          if (offset >= body.length) return res.end()
          const piece = body.subarray(offset, offset + 200_000)
          offset += piece.length
          if (res.write(piece)) setImmediate(next)
          else res.once('drain', next)
        }
        next()
      })
    },
    installedCopy() {
      const folder = mkdtempSync(join(scratch, 'installed-'))
      const program = join(folder, 'yarvo-viewer')
      copyFileSync(UPDATE_TEST_BIN, program)
      chmodSync(program, 0o755)
      return { folder, program, original: readFileSync(program) }
    },
    env() {
      return {
        YARVO_TEST_UPDATE_ENDPOINT: `${origin}/releases/latest.json`,
        YARVO_TEST_UPDATE_PUBKEY: key.setting,
        YARVO_TEST_UPDATE_CA_FILE: caFile,
        // The server is on this machine: no proxy of the test machine's stands in between.
        NO_PROXY: '127.0.0.1,localhost',
        no_proxy: '127.0.0.1,localhost',
      }
    },
    async close() {
      server.closeAllConnections()
      await new Promise((r) => server.close(r))
      rmSync(scratch, { recursive: true, force: true })
    },
  }
}

// An in-memory stand-in for the program behind the bridge: a file system with modification times,
// the file services, read_file_bytes and a generate_thumbnails that behaves like the core's.
import { thumbnailName } from '../../src/composables/imageNames'

export interface FakeFile {
  bytes: Uint8Array
  mtimeMs: number
}

export const CACHE_BASE = '/home/me/.cache'
export const CACHE_DIR = `${CACHE_BASE}/com.yarvo.viewer/heic-cache`

/** A JPEG-looking byte string: SOI, the text, EOI. */
export function jpegBytes(text: string): Uint8Array {
  const body = new TextEncoder().encode(text)
  const out = new Uint8Array(body.length + 4)
  out.set([0xff, 0xd8])
  out.set(body, 2)
  out.set([0xff, 0xd9], body.length + 2)
  return out
}

export function textOf(bytes: Uint8Array): string {
  return new TextDecoder().decode(bytes)
}

export function createFakeHost() {
  const files = new Map<string, FakeFile>()
  const folders = new Set<string>()
  const calls: string[] = []
  let clock = 1_000
  /** Paths whose read_file_bytes waits for release(path). */
  const held = new Map<string, () => void>()
  const holding = new Set<string>()
  let cacheLookupFails = false

  function put(path: string, bytes: Uint8Array | string, mtimeMs?: number) {
    const data = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes
    files.set(path, { bytes: data, mtimeMs: mtimeMs ?? (clock += 10) })
  }

  async function waitIfHeld(path: string) {
    if (!holding.has(path)) return
    await new Promise<void>((resolve) => held.set(path, resolve))
  }

  const services = {
    standardFolder: async (which: string) => {
      calls.push(`standardFolder ${which}`)
      if (cacheLookupFails) throw 'no cache folder'
      return CACHE_BASE
    },
    exists: async (path: string) => files.has(path) || folders.has(path),
    readFile: async (path: string) => {
      const f = files.get(path)
      if (!f) throw `No such file: ${path}`
      return f.bytes
    },
    writeFile: async (path: string, data: Uint8Array) => {
      calls.push(`write ${path}`)
      put(path, new Uint8Array(data))
    },
    mkdir: async (path: string) => {
      calls.push(`mkdir ${path}`)
      folders.add(path)
    },
    remove: async (path: string) => {
      calls.push(`remove ${path}`)
      if (!files.delete(path)) throw `No such file: ${path}`
    },
    stat: async (path: string) => {
      const f = files.get(path)
      if (!f) throw `No such file: ${path}`
      return { size: f.bytes.length, mtimeMs: f.mtimeMs }
    },
  }

  async function invoke(command: string, args: Record<string, any>): Promise<unknown> {
    if (command === 'read_file_bytes') {
      calls.push(`read ${args.path}`)
      await waitIfHeld(args.path)
      const f = files.get(args.path)
      if (!f) throw `No such file or directory (os error 2)`
      return f.bytes.slice().buffer
    }
    if (command === 'generate_thumbnails') {
      calls.push(`generate ${args.paths.join(',')}`)
      const answer: Record<string, string> = {}
      for (const p of args.paths as string[]) {
        const target = `${args.cacheDir}/${thumbnailName(p)}`
        if (!files.has(target)) {
          if (!files.has(p)) continue
          put(target, jpegBytes(`thumb of ${textOf(files.get(p)!.bytes)}`))
        }
        answer[p] = target
      }
      return answer
    }
    throw `Command ${command} not found`
  }

  return {
    files,
    folders,
    calls,
    services,
    invoke,
    put,
    hold: (path: string) => holding.add(path),
    release: (path: string) => {
      holding.delete(path)
      held.get(path)?.()
      held.delete(path)
    },
    failCacheLookup: () => (cacheLookupFails = true),
  }
}

export type FakeHost = ReturnType<typeof createFakeHost>

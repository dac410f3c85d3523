// A stand-in for the program behind the bridge: a folder table with hidden flags and sizes, an
// in-memory file system with modification times (the cache folder's files among them), the
// commands and services the page uses, events, and a log of every call. Tests install it with
//   vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())
import { vi } from 'vitest'
import { thumbnailName } from '../src/lib/imageNames'

export const CACHE_BASE = '/home/me/.cache'
export const CACHE_DIR = `${CACHE_BASE}/com.yarvo.viewer/heic-cache`

export interface FakeEntry {
  name: string
  isFile?: boolean
  isDirectory?: boolean
}

export interface FakeFile {
  bytes: Uint8Array
  mtimeMs: number
}

type Handler = (args: Record<string, any>) => unknown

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

export class FakeHost {
  /** Folder listings by path. */
  folders = new Map<string, FakeEntry[]>()
  hidden = new Set<string>()
  sizes = new Map<string, number>()
  /** File contents by path. */
  files = new Map<string, FakeFile>()
  /** Folders made through the file service. */
  madeFolders = new Set<string>()
  calls: { name: string; args: Record<string, any> }[] = []
  commands = new Map<string, Handler>()
  services = new Map<string, Handler>()
  listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>()
  private clock = 1_000
  /** Paths whose read_file_bytes and fs:read_file wait for release(path). */
  private holding = new Set<string>()
  private held = new Map<string, () => void>()
  private cacheLookupFails = false

  constructor() {
    this.commands.set('read_directory', ({ path }) => {
      const entries = this.folders.get(path)
      if (!entries) throw `No such file or directory (os error 2)`
      return entries.map((e) => ({ name: e.name, isFile: e.isFile ?? false, isDirectory: e.isDirectory ?? false }))
    })
    this.commands.set('get_hidden_paths', ({ paths }) => paths.filter((p: string) => this.hidden.has(p)))
    this.commands.set('get_file_sizes', ({ paths }) =>
      Object.fromEntries(paths.filter((p: string) => this.sizes.has(p)).map((p: string) => [p, this.sizes.get(p)])),
    )
    this.commands.set('file_exists', ({ path }) => this.pathExists(path))
    for (const name of ['log_debug', 'restore_bookmarks', 'save_bookmark']) this.commands.set(name, () => null)
    this.commands.set('cleanup_undo_cache', () => ({ success: true, error: null }))
    this.commands.set('get_pending_file', () => null)
    this.commands.set('read_file_bytes', async ({ path }) => {
      await this.waitIfHeld(path)
      const f = this.files.get(path)
      if (!f) throw `No such file or directory (os error 2)`
      return f.bytes.slice().buffer
    })
    this.commands.set('generate_thumbnails', ({ paths, cacheDir }) => {
      const answer: Record<string, string> = {}
      for (const p of paths as string[]) {
        const target = `${cacheDir}/${thumbnailName(p)}`
        const made = this.files.get(target)
        const source = this.files.get(p)
        // Like the core's writer: a thumbnail older than its image is made again.
        if (!made || (source && made.mtimeMs < source.mtimeMs)) {
          if (!source) continue
          this.put(target, jpegBytes(`thumb of ${textOf(this.files.get(p)!.bytes)}`))
        }
        answer[p] = target
      }
      return answer
    })

    this.services.set('path:resolve_directory', ({ directory }) => {
      if (directory === 'cache') {
        if (this.cacheLookupFails) throw 'no cache folder'
        return CACHE_BASE
      }
      return directory === 'volumes' ? '/media/me' : directory === 'home' ? '/home/me' : `/home/me/${directory}`
    })
    // The program was started in the user's home folder.
    this.services.set('path:resolve', ({ path }) => {
      const parts: string[] = []
      for (const part of `${String(path).startsWith('/') ? '' : '/home/me/'}${path}`.split('/')) {
        if (part === '..') parts.pop()
        else if (part !== '' && part !== '.') parts.push(part)
      }
      return `/${parts.join('/')}`
    })
    this.services.set('app:version', () => '1.24.6')
    this.services.set('updater:check', () => null)
    this.services.set('dialog:open', () => null)
    this.services.set('dialog:ask', () => true)
    this.services.set('dialog:set_labels', () => null)
    this.services.set('window:stage_area', () => null)
    this.services.set('window:empty_screen', () => null)
    this.services.set('fs:exists', ({ path }) => this.files.has(path) || this.madeFolders.has(path))
    this.services.set('fs:read_file', async ({ path }) => {
      await this.waitIfHeld(path)
      return this.file(path).bytes.slice().buffer
    })
    this.services.set('fs:write_file', ({ path, data }) => this.put(path, new Uint8Array(data)))
    this.services.set('fs:mkdir', ({ path }) => void this.madeFolders.add(path))
    this.services.set('fs:remove', ({ path }) => {
      if (!this.files.delete(path)) throw `No such file: ${path}`
    })
    this.services.set('fs:stat', ({ path }) => {
      const f = this.file(path)
      return { size: f.bytes.length, mtimeMs: f.mtimeMs }
    })
    this.services.set('event:listen', () => null)
    this.services.set('event:unlisten', () => null)
  }

  /** Adds a folder with files ("a.jpg"), sub-folders ("x/") and links ("l@", neither kind). */
  folder(path: string, names: string[]): this {
    this.folders.set(
      path,
      names.map((n) =>
        n.endsWith('/')
          ? { name: n.slice(0, -1), isDirectory: true }
          : n.endsWith('@')
            ? { name: n.slice(0, -1) }
            : { name: n, isFile: true },
      ),
    )
    return this
  }

  /** A folder of the table, a file written, or an entry of a listed folder. */
  pathExists(path: string): boolean {
    if (this.folders.has(path) || this.files.has(path)) return true
    const cut = path.lastIndexOf('/')
    const parent = cut <= 0 ? '/' : path.slice(0, cut)
    return this.folders.get(parent)?.some((e) => e.name === path.slice(cut + 1)) ?? false
  }

  /** Writes a file; without a time it is newer than every file before it. */
  put(path: string, bytes: Uint8Array | string, mtimeMs?: number): void {
    const data = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes
    this.files.set(path, { bytes: data, mtimeMs: mtimeMs ?? (this.clock += 10) })
  }

  private file(path: string): FakeFile {
    const f = this.files.get(path)
    if (!f) throw `No such file: ${path}`
    return f
  }

  /** Makes read_file_bytes and fs:read_file of the path wait until release(path). */
  hold(path: string): void {
    this.holding.add(path)
  }

  release(path: string): void {
    this.holding.delete(path)
    this.held.get(path)?.()
    this.held.delete(path)
  }

  private async waitIfHeld(path: string) {
    if (!this.holding.has(path)) return
    await new Promise<void>((resolve) => this.held.set(path, resolve))
  }

  failCacheLookup(): void {
    this.cacheLookupFails = true
  }

  names(kind?: string): string[] {
    return this.calls.filter((c) => !kind || c.name === kind).map((c) => c.name)
  }

  logLines(): string[] {
    return this.calls.filter((c) => c.name === 'log_debug').map((c) => c.args.message)
  }

  /** The calls that read image bytes or change the cache folder, in a short form. */
  fileSteps(): string[] {
    const steps: string[] = []
    for (const { name, args } of this.calls) {
      if (name === 'read_file_bytes') steps.push(`read ${args.path}`)
      else if (name === 'generate_thumbnails') steps.push(`generate ${args.paths.join(',')}`)
      else if (name === 'fs:write_file') steps.push(`write ${args.path}`)
      else if (name === 'fs:mkdir') steps.push(`mkdir ${args.path}`)
      else if (name === 'fs:remove') steps.push(`remove ${args.path}`)
    }
    return steps
  }

  emit(event: string, payload: unknown) {
    for (const fn of this.listeners.get(event) ?? []) fn({ event, payload })
  }

  async invoke(name: string, args: Record<string, any> = {}) {
    this.calls.push({ name, args })
    await Promise.resolve()
    const handler = this.commands.get(name)
    if (!handler) throw `Command ${name} not found`
    return handler(args)
  }

  async service(name: string, args: Record<string, any> = {}) {
    this.calls.push({ name, args })
    await Promise.resolve()
    const handler = this.services.get(name)
    if (!handler) throw `no service ${name}`
    return handler(args)
  }

  async listen(event: string, fn: (e: { event: string; payload: unknown }) => void) {
    this.calls.push({ name: `listen:${event}`, args: {} })
    const list = this.listeners.get(event) ?? []
    list.push(fn)
    this.listeners.set(event, list)
    return () => {
      this.calls.push({ name: `unlisten:${event}`, args: {} })
      this.listeners.set(event, (this.listeners.get(event) ?? []).filter((f) => f !== fn))
    }
  }
}

export const host = { current: new FakeHost() }

export function resetHost(): FakeHost {
  host.current = new FakeHost()
  return host.current
}

export function fakeBridgeModule() {
  return {
    invoke: vi.fn((name: string, args?: Record<string, any>) => host.current.invoke(name, args)),
    service: vi.fn((name: string, args?: Record<string, any>) => host.current.service(name, args)),
    listen: vi.fn((event: string, fn: any) => host.current.listen(event, fn)),
  }
}

/** Lets every pending promise chain run, including chains that wait one task (a zero timeout)
 *  to let the page breathe, while the timers are real. */
/** Waits until `count` frames have been drawn and the task queued after each has run: the main
 *  screen's toolbar and side panels come a frame apart once it replaces the empty screen. */
export async function frames(count: number) {
  for (let i = 0; i < count; i++) await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
  await settle()
}

export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
  if (vi.isFakeTimers()) return
  await new Promise((resolve) => setTimeout(resolve, 0))
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}

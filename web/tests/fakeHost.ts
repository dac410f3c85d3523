// A stand-in for the program behind the bridge: a small folder table, hidden flags, and a log
// of every command and service call. Tests install it with
//   vi.mock('../src/bridge', () => fakeBridgeModule())
import { vi } from 'vitest'

export interface FakeEntry {
  name: string
  isFile?: boolean
  isDirectory?: boolean
}

type Handler = (args: Record<string, any>) => unknown

export class FakeHost {
  folders = new Map<string, FakeEntry[]>()
  hidden = new Set<string>()
  sizes = new Map<string, number>()
  calls: { name: string; args: Record<string, any> }[] = []
  commands = new Map<string, Handler>()
  services = new Map<string, Handler>()
  listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>()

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
    this.commands.set('file_exists', ({ path }) => this.folders.has(path))
    for (const name of ['log_debug', 'restore_bookmarks', 'save_bookmark']) this.commands.set(name, () => null)
    this.commands.set('get_pending_file', () => null)
    this.services.set('path:resolve_directory', ({ directory }) =>
      directory === 'volumes' ? '/media/me' : directory === 'home' ? '/home/me' : `/home/me/${directory}`,
    )
    this.services.set('app:version', () => '1.24.6')
    this.services.set('dialog:open', () => null)
    this.services.set('dialog:ask', () => true)
    this.services.set('fs:exists', () => false)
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

  names(kind?: string): string[] {
    return this.calls.filter((c) => !kind || c.name === kind).map((c) => c.name)
  }

  logLines(): string[] {
    return this.calls.filter((c) => c.name === 'log_debug').map((c) => c.args.message)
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

/** Lets every pending promise chain run. */
export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}

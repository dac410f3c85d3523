// The page's only way to reach the program: its named commands, the host's built-in services
// and its events. Requests travel over the yarvo: scheme; byte lists travel as raw bytes.

const ORIGIN = 'yarvo://localhost'

type Json = null | boolean | number | string | Json[] | { [key: string]: Json }
export type Args = Record<string, unknown>

function hasBinary(args: Args): boolean {
  return Object.values(args).some((v) => v instanceof Uint8Array || v instanceof ArrayBuffer)
}

// Binary envelope: 4-byte little-endian length of a JSON header, the header
// {"args": {...}, "binary": [[key, length], ...]}, then the raw bytes in header order.
export function encodeEnvelope(args: Args): Uint8Array<ArrayBuffer> {
  const plain: Record<string, unknown> = {}
  const parts: [string, Uint8Array][] = []
  for (const [key, value] of Object.entries(args)) {
    if (value instanceof Uint8Array) parts.push([key, value])
    else if (value instanceof ArrayBuffer) parts.push([key, new Uint8Array(value)])
    else plain[key] = value
  }
  const header = new TextEncoder().encode(
    JSON.stringify({ args: plain, binary: parts.map(([k, v]) => [k, v.byteLength]) }),
  )
  const total = 4 + header.byteLength + parts.reduce((n, [, v]) => n + v.byteLength, 0)
  const out = new Uint8Array(total)
  new DataView(out.buffer).setUint32(0, header.byteLength, true)
  out.set(header, 4)
  let offset = 4 + header.byteLength
  for (const [, v] of parts) {
    out.set(v, offset)
    offset += v.byteLength
  }
  return out
}

async function post(kind: 'ipc' | 'svc', name: string, args: Args): Promise<unknown> {
  const binary = hasBinary(args)
  const url = `${ORIGIN}/${kind}${binary ? '-bin' : ''}/${encodeURIComponent(name)}`
  const body: BodyInit = binary ? encodeEnvelope(args) : JSON.stringify(args)
  const response = await fetch(url, { method: 'POST', body })
  const type = response.headers.get('Content-Type') || ''
  if (!response.ok) throw await response.text()
  if (type.startsWith('application/octet-stream')) return await response.arrayBuffer()
  const text = await response.text()
  return text === '' ? null : JSON.parse(text)
}

/** Sends one of the program's commands; rejects with the refusal text. */
export function invoke<T = unknown>(command: string, args: Args = {}): Promise<T> {
  return post('ipc', command, args) as Promise<T>
}

/** Calls a built-in service operation of the host, e.g. "fs:read_file". */
export function service<T = unknown>(operation: string, args: Args = {}): Promise<T> {
  return post('svc', operation, args) as Promise<T>
}

// ---- events -------------------------------------------------------------------------------

export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void
const handlers = new Map<string, Set<EventHandler<any>>>()

function deliver(name: string, payload: Json) {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler({ event: name, payload })
    } catch (error) {
      console.error(error)
    }
  }
}

declare global {
  interface Window {
    __YARVO__?: { emit: (name: string, payload: Json) => void }
  }
}
if (typeof window !== 'undefined') window.__YARVO__ = { emit: deliver }

/** Subscribes to a named event; resolves to the function that drops the subscription. */
export async function listen<T = unknown>(
  name: string,
  handler: EventHandler<T>,
): Promise<() => void> {
  let set = handlers.get(name)
  if (!set) handlers.set(name, (set = new Set()))
  set.add(handler)
  await service('event:listen', { event: name })
  return () => {
    const current = handlers.get(name)
    if (!current || !current.delete(handler)) return
    if (current.size === 0) {
      handlers.delete(name)
      service('event:unlisten', { event: name }).catch(() => {})
    }
  }
}

export type { Json }

import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, describe, expect, it, vi } from 'vitest'
import * as commands from '../src/bridge/commands'

interface Sent {
  url: string
  args: Record<string, unknown>
  binary: [string, number][]
}

/** Answers every request with `reply` and records what was sent, decoding the byte envelope. */
function stubFetch(reply: () => Response): Sent[] {
  const sent: Sent[] = []
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    if (typeof init.body === 'string') {
      sent.push({ url, args: JSON.parse(init.body), binary: [] })
    } else {
      const bytes = init.body as Uint8Array
      const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true)
      const header = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)))
      sent.push({ url, args: header.args, binary: header.binary })
    }
    return reply()
  })
  return sent
}

const json = (value: unknown) => () =>
  new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } })

// The commands, their argument keys and types and their answers, written once for both test suites.
type ArgType = 'Text' | 'TextList' | 'ByteList' | 'U32' | 'I32' | 'U64' | 'TextMap'
interface Contract {
  commands: { name: string; args: [string, ArgType][]; answer: string }[]
  records: Record<string, string[]>
}
const contract: Contract = JSON.parse(
  readFileSync(resolve(__dirname, '../../tests/data/command_contract.json'), 'utf8'),
)

const rect = { x: 1, y: 2, width: 30, height: 40 }
const adjust = { brightness: -5, contrast: 10, saturation: 7 }
const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xd9])

// How to call each function of the facade; every value is told apart from the others of its call.
const calls: Record<string, unknown[]> = {
  logDebug: ['hi'],
  getPendingFile: [],
  readDirectory: ['/d'],
  readFileBytes: ['/f'],
  fileExists: ['/e'],
  isHidden: ['/h'],
  getHiddenPaths: [['/a', '/b']],
  getFileSizes: [['/s']],
  moveFiles: [['/m'], '/dest'],
  deleteToTrash: ['/t'],
  backupFile: ['/src', '/copy'],
  restoreFile: ['/copy', '/src'],
  cleanupUndoCache: ['/u', 24],
  hasBookmark: ['/b1'],
  saveBookmark: ['/b2'],
  removeBookmark: ['/b3'],
  restoreBookmarks: [],
  getBookmarkedPaths: [],
  generateThumbnails: [['/g.jpg'], '/cache', 200],
  printImage: ['/p'],
  rotateImage: ['/r', -90],
  flipImage: ['/f', 'vertical'],
  cropImage: ['/c', rect],
  adjustImage: ['/a', adjust],
  filterImage: ['/fi', 'blur', 50],
  rotateHeicToJpeg: ['/r.heic', 90, jpeg],
  flipHeicToJpeg: ['/f.heic', 'horizontal', jpeg.buffer],
  cropHeicToJpeg: ['/c.heic', rect, jpeg],
  adjustHeicToJpeg: ['/a.heic', adjust, jpeg],
  filterHeicToJpeg: ['/fi.heic', 'sepia', 30, jpeg],
  stripExif: ['/x'],
  editExif: ['/e.jpg', { Make: 'X', Model: null }],
}

const isInteger = (low: number, high: number) => (v: unknown) =>
  typeof v === 'number' && Number.isInteger(v) && v >= low && v <= high
const typeChecks: Record<ArgType, (value: unknown) => boolean> = {
  Text: (v) => typeof v === 'string',
  TextList: (v) => Array.isArray(v) && v.every((e) => typeof e === 'string'),
  ByteList: () => false, // travels as raw bytes, never in the JSON arguments
  U32: isInteger(0, 2 ** 32 - 1),
  I32: isInteger(-(2 ** 31), 2 ** 31 - 1),
  U64: isInteger(0, Number.MAX_SAFE_INTEGER),
  TextMap: (v) =>
    v !== null && typeof v === 'object' && !Array.isArray(v) &&
    Object.values(v).every((e) => e === null || typeof e === 'string'),
}

/** The answer the core would send for a kind of answer, and what the facade gives back for it. */
function answerFor(kind: string): { reply: () => Response; expected: (result: unknown) => void } {
  const record = (keys: string[]) => Object.fromEntries(keys.map((k) => [k, null]))
  const plain: Record<string, unknown> = {
    null: null,
    boolean: true,
    textOrNull: '/text',
    texts: ['/one', '/two'],
    textMap: { '/k': '/v' },
    numberMap: { '/k': 12 },
  }
  if (kind === 'bytes') {
    return {
      reply: () => new Response(new Uint8Array([7, 8]), { headers: { 'Content-Type': 'application/octet-stream' } }),
      expected: (result) => expect([...(result as Uint8Array)]).toEqual([7, 8]),
    }
  }
  if (kind in plain) {
    return { reply: json(plain[kind]), expected: (result) => expect(result).toEqual(plain[kind] ?? undefined) }
  }
  const list = kind.endsWith('[]')
  const keys = contract.records[list ? kind.slice(0, -2) : kind]
  if (!keys) throw new Error(`unknown answer kind ${kind}`)
  return {
    reply: json(list ? [record(keys)] : record(keys)),
    expected: (result) => {
      const records = (list ? result : [result]) as object[]
      expect(records).toHaveLength(1)
      expect(Object.keys(records[0]).sort()).toEqual([...keys].sort())
    },
  }
}

/** The sample arguments and their members: what a value sent for them may be. */
function sentFrom(args: unknown[]): unknown[] {
  return args.flatMap((a) =>
    a !== null && typeof a === 'object' && !Array.isArray(a) && !ArrayBuffer.isView(a) && !(a instanceof ArrayBuffer)
      ? [a, ...Object.values(a)]
      : [a],
  )
}

describe('command facade', () => {
  afterEach(() => vi.unstubAllGlobals())

  const facade = commands as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>
  const byName = new Map(contract.commands.map((c) => [c.name, c]))

  it('has a call for every function that sends a command, and nothing else unsent', () => {
    const functions = Object.keys(commands).filter((k) => typeof facade[k] === 'function')
    expect(functions.filter((k) => !(k in calls)).sort()).toEqual(['toBytes', 'toDirEntries'])
  })

  it.each(Object.entries(calls))('%s sends its command with the contract\'s keys and types', async (fn, args) => {
    // The request tells which command is sent; its answer is then the contract's.
    let name = ''
    const sent: Sent[] = stubFetch(() => {
      name = decodeURIComponent(sent[0].url.split('/').pop()!)
      const command = byName.get(name)
      return command ? answerFor(command.answer).reply() : new Response('unknown', { status: 400 })
    })
    const result = await facade[fn](...args)
    expect(sent).toHaveLength(1)
    const command = byName.get(name)
    expect(command, name).toBeDefined()
    const binary = new Map(sent[0].binary)
    expect(sent[0].url).toBe(`yarvo://localhost/${binary.size ? 'ipc-bin' : 'ipc'}/${name}`)
    expect([...Object.keys(sent[0].args), ...binary.keys()].sort()).toEqual(command!.args.map(([k]) => k).sort())
    const candidates = sentFrom(args)
    for (const [key, type] of command!.args) {
      if (type === 'ByteList') {
        expect(binary.get(key), key).toBe(jpeg.byteLength)
        continue
      }
      const value = sent[0].args[key]
      expect(typeChecks[type](value), `${key}: ${type}`).toBe(true)
      expect(candidates.some((c) => JSON.stringify(c) === JSON.stringify(value)), key).toBe(true)
    }
    answerFor(command!.answer).expected(result)
  })

  it('sends every command of the contract', async () => {
    const names = new Set<string>()
    const requests = stubFetch(json(null))
    for (const [fn, args] of Object.entries(calls)) await facade[fn](...args).catch(() => {})
    for (const r of requests) names.add(decodeURIComponent(r.url.split('/').pop()!))
    expect([...names].sort()).toEqual([...byName.keys()].sort())
  })

  it('reads the moved files of a move', async () => {
    const moved = { success: true, moved: [{ source: '/a', destination: '/d/a' }, { source: 1 }], error: null }
    stubFetch(json(moved))
    expect(await commands.moveFiles(['/a'], '/d')).toEqual({
      success: true,
      moved: [{ source: '/a', destination: '/d/a' }],
      error: null,
    })
  })

  it('answers read_file_bytes as the raw bytes, an empty file as an empty array', async () => {
    const replies = [new Uint8Array([0, 255, 1]), new Uint8Array()]
    const sent = stubFetch(
      () => new Response(replies.shift()!, { headers: { 'Content-Type': 'application/octet-stream' } }),
    )
    expect([...(await commands.readFileBytes('/a.bin'))]).toEqual([0, 255, 1])
    expect((await commands.readFileBytes('/e')).byteLength).toBe(0)
    expect(sent[0]).toEqual({ url: 'yarvo://localhost/ipc/read_file_bytes', args: { path: '/a.bin' }, binary: [] })
  })

  it('rejects with the refusal text', async () => {
    stubFetch(() => new Response('No such file or directory (os error 2)', { status: 400 }))
    await expect(commands.readDirectory('/gone')).rejects.toBe('No such file or directory (os error 2)')
  })

  it('gives a failed record with every member, null where the core wrote none', async () => {
    stubFetch(json({ success: false, new_path: null, error: 'HEIC_NOT_SUPPORTED' }))
    expect(await commands.rotateImage('/a.heic', 90)).toEqual({
      success: false,
      new_path: null,
      error: 'HEIC_NOT_SUPPORTED',
    })
  })

  it.each([
    ['entries missing members', [{}, { name: 'a', isFile: true }], [
      { name: '', isFile: false, isDirectory: false },
      { name: 'a', isFile: true, isDirectory: false },
    ]],
    ['a non-list', null, []],
  ])('reads a listing with %s', async (_, answer, expected) => {
    stubFetch(json(answer))
    expect(await commands.readDirectory('/d')).toEqual(expected)
  })
})

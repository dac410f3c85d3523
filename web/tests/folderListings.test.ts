import { beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeHost, resetHost, settle } from './fakeHost'
import { useFolderListings } from '../src/composables/useFolderListings'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())

let host: FakeHost
let answers: (() => void)[]
beforeEach(() => {
  host = resetHost()
  host.folder('/home/me/Photos', ['a.jpg'])
  answers = []
  // Every read_directory waits until the test answers it.
  const read = host.commands.get('read_directory')!
  host.commands.set('read_directory', async (args) => {
    await new Promise<void>((resolve) => answers.push(resolve))
    return read(args)
  })
})

const reads = () => host.calls.filter((c) => c.name === 'read_directory').length

async function answerAll() {
  while (answers.length) {
    answers.shift()!()
    await settle()
  }
}

describe('folder listings read while another read of the folder is on its way', () => {
  it.each([
    { case: 'a second plain read shares the first request', second: 'read', requests: 1, after: 1 },
    { case: 'a forced read asks again', second: 'force', requests: 2, after: 2 },
    { case: 'a folder forgotten meanwhile is asked again by the next read', second: 'forget', requests: 1, after: 2 },
  ])('$case', async ({ second, requests, after }) => {
    const listings = useFolderListings()
    const first = listings.read('/home/me/Photos/')
    const other =
      second === 'read'
        ? listings.read('/home/me/Photos')
        : second === 'force'
          ? listings.read('/home/me/Photos', true)
          : (listings.forget('/home/me/Photos'), first)
    await settle()
    expect(reads()).toBe(requests)
    await answerAll()
    expect((await first).map((e) => e.name)).toEqual(['a.jpg'])
    expect((await other).map((e) => e.name)).toEqual(['a.jpg'])
    // The next plain read answers from the cache, or asks once more when nothing was kept.
    const next = listings.read('/home/me/Photos')
    await settle()
    await answerAll()
    await next
    expect(reads()).toBe(after)
  })
})

import { vi } from 'vitest'

let urlCounter = 0

/**
 * Stands in for the browser's object URLs: each created URL is kept in `live` with its blob until
 * it is revoked, so that a test can see which pictures the page still holds. Call it in beforeEach
 * (the spies are undone by vi.restoreAllMocks).
 */
export function trackObjectUrls(live: Map<string, Blob>): void {
  live.clear()
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob: any) => {
    const url = `blob:test/${++urlCounter}`
    live.set(url, blob)
    return url
  })
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => void live.delete(url))
}

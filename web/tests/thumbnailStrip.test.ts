import { afterEach, describe, expect, it, vi } from 'vitest'
import { afterNextFrame, cancelAfterFrame } from '../src/lib/afterFrame'
import { stripLength, stripRange } from '../src/lib/thumbnailStrip'

// Tiles of 80 px, 88 px apart; the row has 10 px of padding before the first tile.
describe('stripRange', () => {
  it.each([
    ['an empty list', 0, 0, 800, 2, [0, 0]],
    ['the start of the row', 100, 0, 800, 2, [0, 11]],
    ['a list shorter than the view', 3, 0, 800, 2, [0, 3]],
    ['a tile that only reaches into the view by its right edge', 100, 10 + 88 * 10 + 79, 88, 0, [10, 12]],
    ['the end of the row', 100, 100 * 88 - 800 + 12, 800, 2, [88, 100]],
    ['a scroll position past the end', 100, 1e6, 800, 2, [100, 100]],
    ['a row of no width', 100, 0, 0, 2, [0, 2]],
  ])('%s', (_name, count, left, width, overscan, [first, end]) => {
    expect(stripRange(count, 80, left, width, overscan)).toEqual({ first, end })
  })

  it('gives the track the length of every tile and the gaps between them', () => {
    expect([stripLength(0, 80), stripLength(1, 80), stripLength(5000, 80)]).toEqual([0, 80, 5000 * 88 - 8])
  })
})

describe('afterNextFrame', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    ['runs once, in a task after the next frame', null, 1],
    ['cancelled before the frame', 0, 0],
    ['cancelled after the frame, before its task', 16, 0],
  ])('%s', (_name, cancelAt, runs) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    const run = vi.fn()
    const handle = afterNextFrame(run)
    if (cancelAt === 0) cancelAfterFrame(handle)
    vi.advanceTimersByTime(16)
    if (cancelAt === null) expect(run).not.toHaveBeenCalled()
    if (cancelAt === 16) cancelAfterFrame(handle)
    vi.advanceTimersByTime(100)
    expect(run).toHaveBeenCalledTimes(runs)
  })
})

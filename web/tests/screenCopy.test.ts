import { describe, expect, it } from 'vitest'
import { drawsFromCopy, makeScreenCopy, screenCopySize } from '../src/lib/screenCopy'

describe('stage-sized copy', () => {
  it.each([
    ['a landscape photo into a wide stage', { width: 6000, height: 4000 }, { width: 1600, height: 900 }, { width: 1350, height: 900 }],
    ['a portrait photo', { width: 3000, height: 4000 }, { width: 1600, height: 900 }, { width: 675, height: 900 }],
    ['a photo smaller than the stage: never enlarged', { width: 800, height: 600 }, { width: 1600, height: 900 }, { width: 800, height: 600 }],
    ['a thin strip keeps one pixel', { width: 100000, height: 10 }, { width: 1000, height: 1000 }, { width: 1000, height: 1 }],
  ])('%s', (_name, natural, box, size) => {
    expect(screenCopySize(natural, box)).toEqual(size)
  })

  it.each([
    [null, 500, 1, false],
    [{ width: 1350 }, 1350, 1, true],
    [{ width: 1350 }, 1350.6, 1, true],
    [{ width: 1350 }, 1400, 1, false],
    [{ width: 1350 }, 700, 2, false],
    [{ width: 1400 }, 700, 2, true],
  ])('a copy %o shown %d px wide at ratio %d is drawn from: %s', (copy, shown, ratio, expected) => {
    expect(drawsFromCopy(copy, shown, ratio)).toBe(expected)
  })

  it('is made for JPEG pictures only, and only for a stage with a size', async () => {
    expect(await makeScreenCopy(new Blob(['x'], { type: 'image/png' }), { width: 100, height: 100 })).toBeNull()
    expect(await makeScreenCopy(new Blob(['x'], { type: 'image/jpeg' }), { width: 0, height: 100 })).toBeNull()
  })
})

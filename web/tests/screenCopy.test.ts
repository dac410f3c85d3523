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

  const photo = { width: 6000, height: 4000 }
  it.each([
    ['no copy', null, 0.2, 1, false],
    ['shown as large as the copy', { width: 1350, height: 900 }, 0.225, 1, true],
    ['shown a fraction of a pixel larger', { width: 1350, height: 900 }, 0.2251, 1, true],
    ['shown larger (zoomed in)', { width: 1350, height: 900 }, 0.25, 1, false],
    ['shown as large on a screen of ratio 2', { width: 1350, height: 900 }, 0.2, 2, false],
    ['a copy made for ratio 2', { width: 2700, height: 1800 }, 0.2, 2, true],
    ['a copy of another shape (turned)', { width: 600, height: 900 }, 0.1, 1, false],
    ['a released copy', { width: 0, height: 0 }, 0.1, 1, false],
  ])('%s', (_name, copy, zoom, ratio, expected) => {
    expect(drawsFromCopy(copy, photo, zoom, ratio)).toBe(expected)
  })

  it('is made for JPEG pictures only, and only for a stage with a size', async () => {
    expect(await makeScreenCopy(new Blob(['x'], { type: 'image/png' }), { width: 100, height: 100 })).toBeNull()
    expect(await makeScreenCopy(new Blob(['x'], { type: 'image/jpeg' }), { width: 0, height: 100 })).toBeNull()
  })
})

import { describe, expect, it } from 'vitest'
import { collectExtensions, filterImages, isFilterActive, presetFor, SIZE_PRESETS } from '../src/lib/filters'

const item = (path: string) => ({ name: path.slice(path.lastIndexOf('/') + 1), path })
const none = new Set<string>()

describe('filterImages by name', () => {
  const images = ['/p/Beach.JPG', '/p/beach day.png', '/holiday/sea.jpg', '/p/été.jpg', '/p/noext'].map(item)
  it.each([
    ['lower case finds capitals', 'beach', ['/p/Beach.JPG', '/p/beach day.png']],
    ['capitals find lower case', 'BEACH', ['/p/Beach.JPG', '/p/beach day.png']],
    ['a blank keeps only names with a blank', ' ', ['/p/beach day.png']],
    ['the query is not trimmed', 'beach ', ['/p/beach day.png']],
    ['a parent folder name matches nothing', 'holiday', []],
    ['any part of the name', 'xt', ['/p/noext']],
  ])('%s', (_case, query, expected) => {
    expect(filterImages(images, query, none, null, null, {}).map((i) => i.path)).toEqual(expected)
  })

  const composed = 'été.jpg'.normalize('NFC')
  const decomposed = 'été.jpg'.normalize('NFD')
  it.each([
    ['a composed query finds a decomposed name', decomposed, 'été'.normalize('NFC')],
    ['a decomposed query finds a composed name', composed, 'été'.normalize('NFD')],
    ['both composed', composed, 'ÉTÉ'.normalize('NFC')],
    ['both decomposed, upper-case query', decomposed, 'ÉTÉ'.normalize('NFD')],
  ])('%s', (_case, name, query) => {
    const list = [{ name, path: `/p/${name}` }]
    expect(filterImages(list, query, none, null, null, {})).toHaveLength(1)
  })

  it('returns the list itself when no filter is set, and keeps the order otherwise', () => {
    expect(filterImages(images, '', none, null, null, {})).toBe(images)
    const kept = filterImages(images, 'a', none, null, null, {})
    expect(kept).not.toBe(images)
    expect(kept.map((i) => i.path)).toEqual(['/p/Beach.JPG', '/p/beach day.png', '/holiday/sea.jpg'])
  })
})

describe('filterImages by extension', () => {
  const images = ['/p/a.JPG', '/p/b.jpg', '/p/c.png', '/p/d.tar.gz', '/p/plain', '/p/dot.'].map(item)
  it.each([
    [['jpg'], ['/p/a.JPG', '/p/b.jpg']],
    [['png', 'jpg'], ['/p/a.JPG', '/p/b.jpg', '/p/c.png']],
    [['gz'], ['/p/d.tar.gz']],
    [['tar.gz'], []],
    [['/p/plain'], ['/p/plain']],
    [['plain'], []],
    [['heic'], []],
  ])('%j keeps %j', (extensions, expected) => {
    expect(filterImages(images, '', new Set(extensions), null, null, {}).map((i) => i.path)).toEqual(expected)
  })

  it('never matches an empty extension against a non-empty set', () => {
    expect(filterImages(images, '', new Set(['']), null, null, {}).map((i) => i.path)).toEqual(['/p/dot.'])
    expect(filterImages([item('/p/dot.')], '', new Set(['jpg']), null, null, {})).toEqual([])
  })
})

describe('filterImages by size', () => {
  const KB = 1024
  const MB = 1024 * 1024
  const sizes = [0, 100 * KB, 100 * KB + 1, MB - 1, MB, MB + 1, 5 * MB, 5 * MB + 1, 10 * MB - 1, 10 * MB]
  const images = sizes.map((size) => item(`/p/${size}.jpg`))
  const sizeMap = Object.fromEntries(sizes.map((size) => [`/p/${size}.jpg`, size]))
  const keptBy = (value: string) => {
    const preset = SIZE_PRESETS.find((p) => p.value === value)!
    return filterImages(images, '', none, preset.min, preset.max, sizeMap).map((i) => sizeMap[i.path])
  }

  it.each([
    ['all', sizes],
    ['small', [0, 100 * KB]],
    ['medium', [0, 100 * KB, 100 * KB + 1, MB - 1, MB]],
    ['large', [MB, MB + 1, 5 * MB]],
    ['veryLarge', [5 * MB, 5 * MB + 1, 10 * MB - 1, 10 * MB]],
    ['huge', [10 * MB]],
  ])('"%s" keeps both of its bounds', (preset, expected) => {
    expect(keptBy(preset)).toEqual(expected)
  })

  it.each(SIZE_PRESETS.map((p) => [p.value, p.min, p.max] as const))(
    'an image without a known size passes "%s"',
    (_value, min, max) => {
      const list = [item('/elsewhere/unknown.jpg')]
      expect(filterImages(list, '', none, min, max, sizeMap)).toHaveLength(1)
    },
  )

  it('does not take inherited members for sizes', () => {
    const list = [item('/p/constructor'), item('/p/__proto__')]
    expect(filterImages(list, '', none, null, 10, {})).toHaveLength(2)
  })
})

describe('collectExtensions', () => {
  it.each([
    ['one chip for JPG and jpg', ['/p/a.JPG', '/p/b.jpg'], ['jpg']],
    ['sorted by code units', ['/p/a.png', '/p/b.JPEG', '/p/c.gif', '/p/d.jpg'], ['gif', 'jpeg', 'jpg', 'png']],
    ['empty extensions dropped', ['/p/dot.', '/p/a.png'], ['png']],
    ['a path without a dot is its own extension', ['/p/README'], ['/p/readme']],
    ['an empty list', [], []],
  ])('%s', (_case, paths, expected) => {
    expect(collectExtensions(paths.map(item))).toEqual(expected)
  })
})

describe('the filter-activity test and the presets', () => {
  it.each([
    ['', [], null, null, false],
    [' ', [], null, null, true],
    ['', ['jpg'], null, null, true],
    ['', [], 0, null, true],
    ['', [], null, 0, true],
  ])('query %j, extensions %j, bounds %j..%j → %s', (query, exts, min, max, active) => {
    expect(isFilterActive(query, new Set(exts), min, max)).toBe(active)
  })

  it('finds the preset by both bounds', () => {
    expect(presetFor(null, null)?.value).toBe('all')
    expect(presetFor(1048576, 5242880)?.value).toBe('large')
    expect(presetFor(10485760, null)?.value).toBe('huge')
    expect(presetFor(1, 2)).toBeUndefined()
  })
})

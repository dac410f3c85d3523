import { beforeEach, describe, expect, it } from 'vitest'
import {
  newAlbumId, parseAlbums, parseRatings, rekeyImages, rekeyRatings, serializeAlbums, serializeRatings,
} from '../src/lib/favorites'
import { createRatings } from '../src/composables/useRatings'
import { createAlbums } from '../src/composables/useAlbums'

beforeEach(() => localStorage.clear())

describe('stored ratings', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '[["/a", 3]', []],
    ['not a list', '{"/a": 3}', []],
    ['a list of pairs', '[["/a",3],["/b",5]]', [['/a', 3], ['/b', 5]]],
    ['wrong-shape entries left out', '[["/a",3],"x",["/b"],[7,2],["/c",0],["/d",6],["/e",2.5],["/f","4"],null,["/g",1]]', [['/a', 3], ['/g', 1]]],
    ['a repeated path keeps its first place and last value', '[["/a",1],["/b",2],["/a",4]]', [['/a', 4], ['/b', 2]]],
  ])('%s', (_case, text, expected) => {
    expect([...parseRatings(text)]).toEqual(expected)
  })

  it('writes the pairs in map order', () => {
    expect(serializeRatings(new Map([['/b', 2], ['/a', 5]]))).toBe('[["/b",2],["/a",5]]')
  })
})

describe('stored albums', () => {
  const good = { id: 'id-1', name: 'Trip', images: ['/a.jpg'], createdAt: 1700000000000 }
  it.each([
    ['missing', null, []],
    ['not JSON', '[{', []],
    ['not a list', JSON.stringify(good), []],
    ['a good album', JSON.stringify([good]), [good]],
    ['an album without images is left out', JSON.stringify([{ id: 'x', name: 'n' }, good]), [good]],
    ['a non-text id or name is left out', JSON.stringify([{ ...good, id: 5 }, { ...good, name: null }, good]), [good]],
    ['non-objects are left out', JSON.stringify([null, 3, 'a', [good], good]), [good]],
    ['non-text paths are dropped from an album', JSON.stringify([{ ...good, images: ['/a.jpg', 7, null, '/b.jpg'] }]), [{ ...good, images: ['/a.jpg', '/b.jpg'] }]],
    ['a repeated path is kept once', JSON.stringify([{ ...good, images: ['/a.jpg', '/a.jpg'] }]), [good]],
    ['a missing creation time reads as 0', JSON.stringify([{ id: 'id-1', name: 'Trip', images: ['/a.jpg'] }]), [{ ...good, createdAt: 0 }]],
  ])('%s', (_case, text, expected) => {
    expect(parseAlbums(text)).toEqual(expected)
  })

  it('writes each record with its keys in a fixed order, nothing else', () => {
    const odd = { createdAt: 5, images: ['/x'], extra: true, name: 'N', id: 'i' } as never
    expect(serializeAlbums([odd])).toBe('[{"id":"i","name":"N","images":["/x"],"createdAt":5}]')
  })

  it('makes canonical random ids', () => {
    const a = newAlbumId()
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(newAlbumId()).not.toBe(a)
  })
})

describe('re-keying after a move', () => {
  const moves = [
    { source: '/a/1.jpg', destination: '/b/1.jpg' },
    { source: '/a/2.jpg', destination: '/b/2_1.jpg' },
  ]
  it('moves each rating to its destination in place, and a destination carries only the moved rating', () => {
    const map = new Map([['/b/2_1.jpg', 1], ['/a/1.jpg', 4], ['/c/x.jpg', 2], ['/a/2.jpg', 5]])
    expect([...rekeyRatings(map, moves)!]).toEqual([['/b/1.jpg', 4], ['/c/x.jpg', 2], ['/b/2_1.jpg', 5]])
    expect([...rekeyRatings(new Map([['/b/1.jpg', 3]]), moves)!]).toEqual([])
    expect(rekeyRatings(new Map([['/c/x.jpg', 2]]), moves)).toBeNull()
  })

  it('renames album paths in place without repeating one', () => {
    expect(rekeyImages(['/c/x.jpg', '/a/1.jpg', '/b/1.jpg', '/a/2.jpg'], moves)).toEqual(['/c/x.jpg', '/b/1.jpg', '/b/2_1.jpg'])
    expect(rekeyImages(['/c/x.jpg'], moves)).toBeNull()
  })
})

describe('useRatings', () => {
  it('reads the stored map once and rewrites it whole after each change', () => {
    localStorage.setItem('yarvo-ratings', '[["/a",2],["/bad",9]]')
    const r = createRatings()
    expect(r.getRating('/a')).toBe(2)
    expect(localStorage.getItem('yarvo-ratings')).toBe('[["/a",2],["/bad",9]]')
    r.setRating('/b', 3)
    expect(localStorage.getItem('yarvo-ratings')).toBe('[["/a",2],["/b",3]]')
  })

  it('keeps the order of entry: a change keeps the place, a removal and new rating moves to the end', () => {
    const r = createRatings()
    r.setRating('/a', 1)
    r.setRating('/b', 2)
    r.setRating('/c', 3)
    r.setRating('/a', 5)
    expect(r.getImagesByRating(1)).toEqual(['/a', '/b', '/c'])
    r.setRating('/a', 0)
    r.setRating('/a', 4)
    expect(r.getImagesByRating(1)).toEqual(['/b', '/c', '/a'])
    expect(r.getImagesByRating(3)).toEqual(['/c', '/a'])
    expect([1, 2, 3, 4, 5].map((n) => r.getCountByMinRating(n))).toEqual([3, 3, 2, 1, 0])
  })

  it.each([[-1], [6], [2.5], [Number.NaN]])('ignores the value %s', (value) => {
    const r = createRatings()
    r.setRating('/a', 2)
    const before = r.ratings.value
    r.setRating('/a', value)
    expect(r.ratings.value).toBe(before)
    expect(r.getRating('/a')).toBe(2)
  })

  it('replaces the map at each change, so that what shows it updates', () => {
    const r = createRatings()
    const before = r.ratings.value
    r.setRating('/a', 1)
    expect(r.ratings.value).not.toBe(before)
  })

  it.each([
    [0, 1], [1, 2], [4, 5], [5, 0],
  ])('cycles %i to %i', (from, to) => {
    const r = createRatings()
    r.setRating('/a', from)
    expect(r.cycleRating('/a')).toBe(to)
    expect(r.getRating('/a')).toBe(to)
    expect(r.ratings.value.has('/a')).toBe(to !== 0)
  })

  it('follows moved files and stores the result', () => {
    const r = createRatings()
    r.setRating('/a/1.jpg', 4)
    r.followMoves([{ source: '/a/1.jpg', destination: '/b/1.jpg' }])
    expect([r.getRating('/a/1.jpg'), r.getRating('/b/1.jpg')]).toEqual([0, 4])
    expect(localStorage.getItem('yarvo-ratings')).toBe('[["/b/1.jpg",4]]')
  })
})

describe('useAlbums', () => {
  let clock = 1000
  const make = () => createAlbums(() => clock++)

  it('creates, renames, fills and deletes albums, storing the exact JSON after each change', () => {
    const a = make()
    const trip = a.createAlbum('Trip')
    const id = trip.id
    expect(localStorage.getItem('yarvo-albums')).toBe(`[{"id":"${id}","name":"Trip","images":[],"createdAt":${trip.createdAt}}]`)
    a.addImageToAlbum(id, '/x/1.jpg')
    a.addImageToAlbum(id, '/y/2.jpg')
    a.addImageToAlbum(id, '/x/1.jpg')
    a.renameAlbum(id, 'Voyage')
    expect(localStorage.getItem('yarvo-albums')).toBe(
      `[{"id":"${id}","name":"Voyage","images":["/x/1.jpg","/y/2.jpg"],"createdAt":${trip.createdAt}}]`,
    )
    a.removeImageFromAlbum(id, '/x/1.jpg')
    expect(a.getAlbum(id)?.images).toEqual(['/y/2.jpg'])
    a.deleteAlbum(id)
    expect(a.albums.value).toEqual([])
    expect(localStorage.getItem('yarvo-albums')).toBe('[]')
  })

  it('allows two albums of one name and keeps creation order', () => {
    const a = make()
    const one = a.createAlbum('Same')
    const two = a.createAlbum('Same')
    expect(one.id).not.toBe(two.id)
    expect(a.albums.value.map((x) => x.id)).toEqual([one.id, two.id])
  })

  it('does nothing for an unknown id', () => {
    const a = make()
    a.createAlbum('A')
    const before = a.albums.value
    a.renameAlbum('nope', 'B')
    a.addImageToAlbum('nope', '/p')
    a.removeImageFromAlbum('nope', '/p')
    a.deleteAlbum('nope')
    expect(a.albums.value).toBe(before)
    expect(a.getAlbum('nope')).toBeUndefined()
  })

  it('replaces the list at each change', () => {
    const a = make()
    const before = a.albums.value
    a.createAlbum('A')
    expect(a.albums.value).not.toBe(before)
  })

  it('reads a broken or wrong-shape store as far as it can, and leaves it until the next change', () => {
    localStorage.setItem('yarvo-albums', '[{"id":"k","name":"Kept","images":["/a",1],"createdAt":3},{"id":"x"}]')
    const a = make()
    expect(a.albums.value).toEqual([{ id: 'k', name: 'Kept', images: ['/a'], createdAt: 3 }])
    localStorage.setItem('yarvo-albums', 'not json')
    expect(make().albums.value).toEqual([])
    expect(localStorage.getItem('yarvo-albums')).toBe('not json')
  })

  describe('records the page cannot use, or uses only in part, stay in storage as they were', () => {
    const odd = { id: 'k', name: 'Kept', images: ['/a', 1], createdAt: 'yesterday', colour: 'red' }
    const unusable = [{ id: 'x' }, null, 7, { id: 'y', name: 'No list', images: 'nope' }]
    const stored = [unusable[0], odd, unusable[1], { id: 'g', name: 'Gone', images: [], createdAt: 2 }, unusable[2], unusable[3]]
    const records = () => JSON.parse(localStorage.getItem('yarvo-albums')!) as unknown[]

    type Store = ReturnType<typeof make>
    // change, the odd record after it, whether album g is still stored, whether a new album follows
    it.each([
      ['a new album', (a: Store) => void a.createAlbum('New'), { ...odd }, true, true],
      ['a rename', (a: Store) => a.renameAlbum('k', 'Renamed'), { ...odd, name: 'Renamed' }, true, false],
      ['an added image', (a: Store) => a.addImageToAlbum('k', '/b'), { ...odd, images: ['/a', '/b'] }, true, false],
      ['another album deleted', (a: Store) => a.deleteAlbum('g'), { ...odd }, false, false],
    ])('after %s', (_case, change, kept, gKept, added) => {
      localStorage.setItem('yarvo-albums', JSON.stringify(stored))
      const a = make()
      expect(a.albums.value.map((album) => album.id)).toEqual(['k', 'g'])
      expect(a.getAlbum('k')).toEqual({ id: 'k', name: 'Kept', images: ['/a'], createdAt: 0 })
      change(a)
      const created = a.albums.value.at(-1)!
      expect(records()).toEqual([
        unusable[0], kept, unusable[1], ...(gKept ? [stored[3]] : []), unusable[2], unusable[3],
        ...(added ? [{ id: created.id, name: 'New', images: [], createdAt: created.createdAt }] : []),
      ])
      // What is stored reads back as the same albums.
      expect(make().albums.value).toEqual(a.albums.value)
    })

    it('deleting the album of an odd record removes that record only', () => {
      localStorage.setItem('yarvo-albums', JSON.stringify(stored))
      make().deleteAlbum('k')
      expect(records()).toEqual([unusable[0], unusable[1], stored[3], unusable[2], unusable[3]])
    })
  })

  it('follows moved files', () => {
    const a = make()
    const album = a.createAlbum('A')
    a.addImageToAlbum(album.id, '/a/1.jpg')
    a.addImageToAlbum(album.id, '/c/3.jpg')
    a.followMoves([{ source: '/a/1.jpg', destination: '/b/1.jpg' }])
    expect(a.getAlbum(album.id)?.images).toEqual(['/b/1.jpg', '/c/3.jpg'])
    expect(JSON.parse(localStorage.getItem('yarvo-albums')!)[0].images).toEqual(['/b/1.jpg', '/c/3.jpg'])
  })
})

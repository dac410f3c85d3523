import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import {
  geocodingKey,
  parseGeocodingCache,
  placeNameOf,
  reverseGeocodingUrl,
} from '../src/lib/placeNames'
import {
  useReverseGeocoding,
  type JsonRequest,
} from '../src/composables/useReverseGeocoding'
import type { TagMap } from '../src/lib/metadata'

const gpsTags = (lat: number, lng: number): TagMap => ({
  GPSLatitude: { value: [], description: Math.abs(lat) },
  GPSLatitudeRef: { value: [lat < 0 ? 'S' : 'N'], description: '' },
  GPSLongitude: { value: [], description: Math.abs(lng) },
  GPSLongitudeRef: { value: [lng < 0 ? 'W' : 'E'], description: '' },
})

describe('place names', () => {
  it.each([
    ['village and country', { address: { village: 'Giverny', country: 'France' } }, 'Giverny, France'],
    ['city first', { address: { city: 'Paris', town: 'X', state: 'IDF', country: 'France' } }, 'Paris, France'],
    ['empty city skipped', { address: { city: '', town: 'Arles', country: 'France' } }, 'Arles, France'],
    ['state as the last resort', { address: { state: 'Bavaria', country: 'Germany' } }, 'Bavaria, Germany'],
    ['country only', { address: { country: 'Iceland' } }, 'Iceland'],
    ['place without country', { address: { county: 'Kent' } }, 'Kent'],
    ['neither', { address: { road: 'Main Street' } }, null],
    ['no address', { error: 'Unable to geocode' }, null],
    ['not an object', 'Paris', null],
    ['null', null, null],
    ['fields that are not text', { address: { city: 42, country: ['France'] } }, null],
  ])('%s', (_name, answer, name) => {
    expect(placeNameOf(answer)).toBe(name)
  })

  it.each([
    [48.85822222222222, 2.2945, '48.8582,2.2945'],
    [-33.85678, 151.21532, '-33.8568,151.2153'],
    [1, -2, '1.0000,-2.0000'],
  ])('key of %d, %d is %s', (lat, lon, key) => {
    expect(geocodingKey(lat, lon)).toBe(key)
  })

  it.each([
    ['nominatim.openstreetmap.org', 'https://nominatim.openstreetmap.org/reverse?lat=48.85822222222222&lon=-2.2945&format=json&zoom=10'],
    ['http://127.0.0.1:8123/', 'http://127.0.0.1:8123/reverse?lat=48.85822222222222&lon=-2.2945&format=json&zoom=10'],
  ])('the request to %s writes the numbers in full', (service, url) => {
    expect(reverseGeocodingUrl(service, 48.85822222222222, -2.2945)).toBe(url)
  })

  it.each([
    ['missing', null, []],
    ['a list of pairs', '[["1.0000,2.0000","A"],["3.0000,4.0000","B"]]', [['1.0000,2.0000', 'A'], ['3.0000,4.0000', 'B']]],
    ['not JSON', '{broken', []],
    ['an object', '{"1.0000,2.0000":"A"}', []],
    ['a list with a non-pair', '[["1.0000,2.0000","A"],["x"]]', []],
    ['a pair with a number', '[["1.0000,2.0000",5]]', []],
  ])('a stored cache that is %s', (_name, text, entries) => {
    expect([...parseGeocodingCache(text)]).toEqual(entries)
  })
})

describe('useReverseGeocoding', () => {
  let requests: { url: string; headers: Record<string, string> }[]
  let answers: Map<string, (value: unknown) => void>

  beforeEach(() => {
    localStorage.clear()
    vi.useFakeTimers()
    requests = []
    answers = new Map()
  })
  afterEach(() => vi.useRealTimers())

  /** A service that answers when the test says so. */
  const request: JsonRequest = (url, headers) => {
    requests.push({ url, headers })
    return new Promise((resolve) => answers.set(url, resolve))
  }
  const answerLast = (body: unknown) => answers.get(requests[requests.length - 1].url)!(body)
  const flush = () => vi.advanceTimersByTimeAsync(0)

  function make(tags: TagMap = {}, service = 'http://stand-in.test') {
    const exifData = ref<TagMap>(tags)
    const scope = effectScope()
    const geo = scope.run(() => useReverseGeocoding({ exifData, service, request }))!
    return { exifData, geo, scope }
  }

  it('asks the service once, with the User-Agent, and caches the name in local storage', async () => {
    const { geo } = make(gpsTags(48.85822222222222, 2.2945))
    const done = geo.resolveGpsLocation()
    expect(requests).toEqual([
      {
        url: 'http://stand-in.test/reverse?lat=48.85822222222222&lon=2.2945&format=json&zoom=10',
        headers: { 'User-Agent': 'YarvoViewer/1.9.0' },
      },
    ])
    answerLast({ address: { city: 'Paris', country: 'France' } })
    await done
    expect(geo.gpsLocationName.value).toBe('Paris, France')
    expect(JSON.parse(localStorage.getItem('yarvo-geocodingCache')!)).toEqual([['48.8582,2.2945', 'Paris, France']])
  })

  it('answers a second photo at the same 4-decimal position from the cache, also after a restart', async () => {
    const first = make(gpsTags(48.85822, 2.29451))
    const done = first.geo.resolveGpsLocation()
    answerLast({ address: { village: 'Giverny', country: 'France' } })
    await done
    vi.advanceTimersByTime(5000)
    first.exifData.value = gpsTags(48.85824, 2.29449)
    await first.geo.resolveGpsLocation()
    expect(first.geo.gpsLocationName.value).toBe('Giverny, France')
    const restarted = make(gpsTags(48.85819, 2.2945))
    await restarted.geo.resolveGpsLocation()
    expect(restarted.geo.gpsLocationName.value).toBe('Giverny, France')
    expect(requests).toHaveLength(1)
  })

  it('caches nothing when the service fails or names no place, and asks again next time', async () => {
    const failing: JsonRequest = async () => {
      throw new SyntaxError('not JSON')
    }
    const exifData = ref<TagMap>(gpsTags(10, 20))
    const geo = useReverseGeocoding({ exifData, request: failing })
    expect(await geo.reverseGeocode(10, 20)).toBeNull()
    const { geo: other } = make(gpsTags(10, 20))
    const done = other.resolveGpsLocation()
    answerLast({ error: 'Unable to geocode' })
    await done
    expect(other.gpsLocationName.value).toBeNull()
    expect(localStorage.getItem('yarvo-geocodingCache')).toBeNull()
  })

  it('starts with an empty cache when the stored one is broken', async () => {
    localStorage.setItem('yarvo-geocodingCache', '[["10.0000,20.0000"')
    const { geo } = make(gpsTags(10, 20))
    expect(geo.geocodingCache.size).toBe(0)
    void geo.resolveGpsLocation()
    expect(requests).toHaveLength(1)
  })

  it('sends at most one request per second; a later position replaces one still waiting', async () => {
    const { geo } = make()
    const a = geo.reverseGeocode(1, 1)
    const b = geo.reverseGeocode(2, 2)
    const c = geo.reverseGeocode(3, 3)
    expect(requests.map((r) => r.url)).toEqual([expect.stringContaining('lat=1&lon=1')])
    expect(await b).toBeNull() // dropped: never sent
    await vi.advanceTimersByTimeAsync(999)
    expect(requests).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(requests.map((r) => r.url)).toEqual([
      expect.stringContaining('lat=1&lon=1'),
      expect.stringContaining('lat=3&lon=3'),
    ])
    answers.get(requests[0].url)!({ address: { country: 'A' } })
    answerLast({ address: { country: 'C' } })
    expect([await a, await c]).toEqual(['A', 'C'])
  })

  it('shares one request between two asks for the same position', async () => {
    const { geo } = make()
    const a = geo.reverseGeocode(5, 5)
    const b = geo.reverseGeocode(5.00001, 5.00001)
    answerLast({ address: { country: 'Five' } })
    expect([await a, await b]).toEqual(['Five', 'Five'])
    expect(requests).toHaveLength(1)
  })

  it('drops an answer that arrives after the user moved to another position, but caches it', async () => {
    const { geo, exifData } = make(gpsTags(1, 1))
    const first = geo.resolveGpsLocation()
    exifData.value = gpsTags(2, 2)
    const second = geo.resolveGpsLocation()
    answers.get(requests[0].url)!({ address: { country: 'One' } })
    await first
    expect(geo.gpsLocationName.value).toBeNull()
    expect(geo.geocodingCache.get('1.0000,1.0000')).toBe('One')
    await vi.advanceTimersByTimeAsync(1000)
    answerLast({ address: { country: 'Two' } })
    await second
    expect(geo.gpsLocationName.value).toBe('Two')
  })

  it('keeps an answer for another photo at the same position', async () => {
    const { geo, exifData } = make(gpsTags(1, 1))
    const first = geo.resolveGpsLocation()
    exifData.value = { ...gpsTags(1.00001, 1), Make: { value: ['X'], description: 'X' } }
    answerLast({ address: { country: 'One' } })
    await first
    expect(geo.gpsLocationName.value).toBe('One')
  })

  it('switched off: no lookup, the coordinates stay; switched on: the current position at once', async () => {
    localStorage.setItem('yarvo-reverseGeocoding', 'false')
    const { geo } = make(gpsTags(7, 8))
    expect(geo.enableReverseGeocoding.value).toBe(false)
    await geo.resolveGpsLocation()
    expect(requests).toHaveLength(0)
    geo.setEnableReverseGeocoding(true)
    expect(localStorage.getItem('yarvo-reverseGeocoding')).toBe('true')
    expect(requests).toHaveLength(1)
    answerLast({ address: { country: 'Seven' } })
    await flush()
    expect(geo.gpsLocationName.value).toBe('Seven')
    geo.setEnableReverseGeocoding(false)
    expect(localStorage.getItem('yarvo-reverseGeocoding')).toBe('false')
    expect(geo.gpsLocationName.value).toBe('Seven') // left until the next image
  })

  it('clears the name at each new image and follows the tags for the coordinates', async () => {
    const { geo, exifData } = make(gpsTags(1, 1))
    const done = geo.resolveGpsLocation()
    answerLast({ address: { country: 'One' } })
    await done
    exifData.value = {}
    await nextTick()
    expect(geo.gpsCoordinates.value).toBeNull()
    await geo.resolveGpsLocation()
    expect(geo.gpsLocationName.value).toBeNull()
  })

  it('following the tags: each new tag map looks its position up, a map without one clears the name', async () => {
    const exifData = ref<TagMap>({})
    const scope = effectScope()
    const geo = scope.run(() =>
      useReverseGeocoding({ exifData, service: 'http://stand-in.test', request, followExifData: true }),
    )!
    expect(requests).toHaveLength(0)
    exifData.value = gpsTags(10, 20)
    await flush()
    expect(requests.map((r) => r.url)).toEqual(['http://stand-in.test/reverse?lat=10&lon=20&format=json&zoom=10'])
    answerLast({ address: { city: 'Ten', country: 'Twenty' } })
    await flush()
    expect(geo.gpsLocationName.value).toBe('Ten, Twenty')
    exifData.value = {}
    await flush()
    expect([geo.gpsLocationName.value, requests.length]).toEqual([null, 1])
    scope.stop()
  })

  it('drops a waiting position when its scope ends', async () => {
    const { geo, scope } = make()
    void geo.reverseGeocode(1, 1)
    const waiting = geo.reverseGeocode(2, 2)
    scope.stop()
    expect(await waiting).toBeNull()
    await vi.advanceTimersByTimeAsync(2000)
    expect(requests).toHaveLength(1)
  })
})

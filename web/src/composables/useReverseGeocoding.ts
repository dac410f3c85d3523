// Turns the current image's position into a place name with the reverse-geocoding service, and keeps
// the names in local storage across restarts. The service takes at most one request per second: a
// position that must wait is sent when the second is over, unless a later position replaces it.
import { computed, getCurrentScope, onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import {
  DEFAULT_GEOCODING_SERVICE,
  GEOCODING_USER_AGENT,
  geocodingKey,
  parseGeocodingCache,
  placeNameOf,
  reverseGeocodingUrl,
  serializeGeocodingCache,
} from '../lib/placeNames'
import { gpsCoordinatesOf, type TagMap } from '../lib/metadata'
import { readFlag, readStored, writeStored } from '../lib/storage'

export const REVERSE_GEOCODING_KEY = 'yarvo-reverseGeocoding'
export const GEOCODING_CACHE_KEY = 'yarvo-geocodingCache'
/** Shortest time between two requests to the service, ms. */
export const GEOCODING_MIN_INTERVAL = 1000

/** Sends one GET and answers the body read as JSON; rejects on any failure. */
export type JsonRequest = (url: string, headers: Record<string, string>) => Promise<unknown>

export interface ReverseGeocodingOptions {
  /** The current image's tag map. */
  exifData: Ref<TagMap>
  /** The service's host or origin (an installation setting); the public service when not given. */
  service?: MaybeRefOrGetter<string>
  /** How a request is sent; the page's own fetch when not given. */
  request?: JsonRequest
  /** Looks up every new tag map's position by itself (the page's wiring); else the caller asks. */
  followExifData?: boolean
}

// The web view sends the User-Agent itself (the host sets it): a header set here would make the
// request wait for a CORS preflight.
const fetchJson: JsonRequest = async (url) => {
  const response = await fetch(url)
  return response.json()
}

interface Waiting {
  key: string
  lat: number
  lon: number
  promise: Promise<string | null>
  resolve: (name: string | null) => void
}

export function useReverseGeocoding(options: ReverseGeocodingOptions) {
  const request = options.request ?? fetchJson
  const enableReverseGeocoding = ref(readFlag(REVERSE_GEOCODING_KEY, true))
  const geocodingCache = parseGeocodingCache(readStored(GEOCODING_CACHE_KEY))
  const gpsLocationName = ref<string | null>(null)
  const gpsCoordinates = computed(() => gpsCoordinatesOf(options.exifData.value))

  let lastSentAt = -Infinity
  let waiting: Waiting | null = null
  let waitTimer: ReturnType<typeof setTimeout> | null = null
  /** Lookups on their way, by key: a second ask for the same position shares the first. */
  const inFlight = new Map<string, Promise<string | null>>()

  function dropWaiting() {
    if (waitTimer !== null) clearTimeout(waitTimer)
    waitTimer = null
    waiting?.resolve(null)
    waiting = null
  }

  async function lookUp(key: string, lat: number, lon: number): Promise<string | null> {
    lastSentAt = Date.now()
    const service = toValue(options.service) || DEFAULT_GEOCODING_SERVICE
    try {
      const answer = await request(reverseGeocodingUrl(service, lat, lon), { 'User-Agent': GEOCODING_USER_AGENT })
      const name = placeNameOf(answer)
      if (name !== null) {
        geocodingCache.set(key, name)
        writeStored(GEOCODING_CACHE_KEY, serializeGeocodingCache(geocodingCache))
      }
      return name
    } catch {
      return null
    }
  }

  function send(key: string, lat: number, lon: number): Promise<string | null> {
    const lookup = lookUp(key, lat, lon).finally(() => inFlight.delete(key))
    inFlight.set(key, lookup)
    return lookup
  }

  function sendWaiting() {
    waitTimer = null
    const next = waiting
    waiting = null
    if (next) void send(next.key, next.lat, next.lon).then(next.resolve)
  }

  /** The place name of a position, from the cache or the service; null when there is none. */
  function reverseGeocode(lat: number, lon: number): Promise<string | null> {
    const key = geocodingKey(lat, lon)
    // Only the latest position is worth waiting for.
    if (waiting && waiting.key !== key) dropWaiting()
    const cached = geocodingCache.get(key)
    if (cached !== undefined) return Promise.resolve(cached)
    const pending = inFlight.get(key) ?? waiting?.promise
    if (pending) return pending
    const wait = lastSentAt + GEOCODING_MIN_INTERVAL - Date.now()
    if (!(wait > 0)) return send(key, lat, lon)
    let resolve!: (name: string | null) => void
    const promise = new Promise<string | null>((r) => (resolve = r))
    waiting = { key, lat, lon, promise, resolve }
    waitTimer = setTimeout(sendWaiting, wait)
    return promise
  }

  /**
   * Looks up the current image's position (the loader calls it after reading each image's
   * metadata). An answer that arrives once the current image is at another position is not shown.
   */
  async function resolveGpsLocation(): Promise<void> {
    gpsLocationName.value = null
    const coordinates = gpsCoordinates.value
    if (!enableReverseGeocoding.value || !coordinates) return
    const key = geocodingKey(coordinates.lat, coordinates.lng)
    const name = await reverseGeocode(coordinates.lat, coordinates.lng)
    const now = gpsCoordinates.value
    if (now && geocodingKey(now.lat, now.lng) === key) gpsLocationName.value = name
  }

  function setEnableReverseGeocoding(on: boolean): void {
    enableReverseGeocoding.value = on
    writeStored(REVERSE_GEOCODING_KEY, on ? 'true' : 'false')
    if (on && gpsCoordinates.value) void resolveGpsLocation()
  }

  if (options.followExifData) watch(options.exifData, () => void resolveGpsLocation())
  if (getCurrentScope()) onScopeDispose(dropWaiting)

  return {
    enableReverseGeocoding,
    geocodingCache,
    gpsLocationName,
    gpsCoordinates,
    reverseGeocode,
    resolveGpsLocation,
    setEnableReverseGeocoding,
  }
}

export type ReverseGeocoding = ReturnType<typeof useReverseGeocoding>

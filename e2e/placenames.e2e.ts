// Place names in the information panel through the real program: the reverse-geocoding service is
// a stand-in on this machine (e2e/stand-in-geocoder.ts) that the test build of the program is
// pointed at through its environment; the program's own build always asks the service it was
// built with. Checks what the stand-in saw: one request, its query and its User-Agent.
import { dirname, join } from 'node:path'
import { mkdirSync } from 'node:fs'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { BIN, poll, removeHome, sleep, startApp, type App } from './harness'
import { makePhotos } from './photos'
import { saveElementScreenshot } from './screens'
import { startStandInGeocoder, type StandInGeocoder } from './stand-in-geocoder'

const GEOCODING_BIN = join(dirname(BIN), 'yarvo-viewer-geocoding-test')
const SCREENS = join(__dirname, '..', 'build', 'e2e-screens')


function panelRow(app: App, row: string) {
  return app.run<{ value: string; title: string } | null>(`
    const el = document.querySelector('.info-panel [data-row="' + args + '"] .info-value')
    return el ? { value: el.textContent.trim(), title: el.getAttribute('title') ?? '' } : null`, row)
}

const counter = (app: App) => app.run<string>(`return document.querySelector('[data-control="counter"]')?.textContent.trim() ?? ''`)

let geocoder: StandInGeocoder
let other: StandInGeocoder
beforeAll(async () => {
  geocoder = await startStandInGeocoder()
  other = await startStandInGeocoder()
})
afterAll(async () => {
  await geocoder?.close()
  await other?.close()
})

describe('place names', () => {
  let app: App | undefined
  afterEach(() => {
    geocoder.hold = false
    geocoder.release()
  })
  afterAll(async () => {
    await app?.stop()
    if (app) removeHome(app.home)
  })

  it('shows the name the service answered, asked once with the query and User-Agent, and shared by a photo at the same position', async () => {
    app = await startApp({ binary: GEOCODING_BIN, env: { YARVO_TEST_GEOCODING_SERVICE: geocoder.origin } })
    expect(await app.run(`return [window.__yarvo_geocoding_host, navigator.userAgent]`)).toEqual([
      geocoder.origin,
      'YarvoViewer/1.9.0',
    ])
    const dir = join(app.home, 'Pictures', 'trip')
    // Both positions read 48.8582,2.2945 at four decimals.
    makePhotos(dir, [
      { name: 'p1.jpg', width: 640, height: 480, tags: ['-GPSLatitude=48.85822', '-GPSLatitudeRef=N', '-GPSLongitude=2.29451', '-GPSLongitudeRef=E'] },
      { name: 'p2.jpg', width: 480, height: 640, tags: ['-GPSLatitude=48.85824', '-GPSLatitudeRef=N', '-GPSLongitude=2.29449', '-GPSLongitudeRef=E'] },
    ])
    geocoder.answer = { place_id: 1, address: { village: 'Giverny', county: 'Eure', country: 'France' } }
    await app.run(`await root.browser.loadFolder(args)`, dir)
    await poll(() => counter(app!), (c) => c === '1 / 2', 'the folder')
    await app.browser.keys('i')
    const first = await poll(() => panelRow(app!, 'location'), (r) => r?.value === 'Giverny, France', 'the place name')
    expect(first!.title).toMatch(/^48\.858\d*N, 2\.294\d*E$/)

    expect(geocoder.requests).toHaveLength(1)
    const [seen] = geocoder.requests
    expect(seen.method).toBe('GET')
    expect(seen.userAgent).toBe('YarvoViewer/1.9.0')
    const url = new URL(seen.url, geocoder.origin)
    expect(url.pathname).toBe('/reverse')
    expect(url.search).toMatch(/^\?lat=[^&]+&lon=[^&]+&format=json&zoom=10$/)
    // The numbers in full: the shortest text of the position the metadata gives, not 4 decimals.
    const lat = url.searchParams.get('lat')!
    const lon = url.searchParams.get('lon')!
    expect(Number(lat)).toBeCloseTo(48.85822, 9)
    expect(Number(lon)).toBeCloseTo(2.29451, 9)
    expect(String(Number(lat))).toBe(lat)
    expect(String(Number(lon))).toBe(lon)
    expect(lat.length).toBeGreaterThan('48.8582'.length)

    mkdirSync(SCREENS, { recursive: true })
    await saveElementScreenshot(app, '.info-panel', join(SCREENS, 'info-panel.png'))

    await app.browser.keys('ArrowRight')
    await poll(() => counter(app!), (c) => c === '2 / 2', 'the second photo')
    const second = await poll(() => panelRow(app!, 'location'), (r) => r?.value === 'Giverny, France', 'the cached name')
    expect(second!.title).not.toBe(first!.title)
    // Longer than the service's one-second spacing: a request that had been held back would be out.
    await sleep(1500)
    expect(geocoder.requests).toHaveLength(1)
    expect(JSON.parse(await app.run<string>(`return localStorage.getItem('yarvo-geocodingCache')`))).toEqual([
      ['48.8582,2.2945', 'Giverny, France'],
    ])
  })

  it('drops a late answer for a position the user has left, yet keeps it for the next visit', async () => {
    const dir = join(app!.home, 'Pictures', 'late')
    makePhotos(dir, [
      { name: 'a.jpg', width: 640, height: 480, tags: ['-GPSLatitude=51.50072', '-GPSLatitudeRef=N', '-GPSLongitude=0.12462', '-GPSLongitudeRef=W'] },
      { name: 'b.jpg', width: 480, height: 640, tags: ['-GPSLatitude=33.85678', '-GPSLatitudeRef=S', '-GPSLongitude=151.21532', '-GPSLongitudeRef=E'] },
    ])
    geocoder.requests.length = 0
    geocoder.answer = (query: URLSearchParams) =>
      Number(query.get('lat')) > 0
        ? { address: { city: 'London', country: 'United Kingdom' } }
        : { address: { city: 'Sydney', country: 'Australia' } }
    geocoder.hold = true
    await app!.run(`await root.browser.loadFolder(args)`, dir)
    await poll(() => counter(app!), (c) => c === '1 / 2', 'the folder')
    await poll(async () => geocoder.requests.length, (n) => n === 1, 'the first lookup')
    expect(Number(new URL(geocoder.requests[0].url, geocoder.origin).searchParams.get('lon'))).toBeCloseTo(-0.12462, 9)

    await app!.browser.keys('ArrowRight')
    await poll(() => counter(app!), (c) => c === '2 / 2', 'the second photo')
    const sydney = await poll(() => panelRow(app!, 'location'), (r) => !!r?.title.includes('S, '), 'the second position')
    expect(sydney!.title).toMatch(/^33\.856\d*S, 151\.215\d*E$/)
    // London's answer arrives now: cached, not shown on Sydney's photo.
    expect(geocoder.release()).toBe(1)
    await poll(
      () => app!.run<string>(`return localStorage.getItem('yarvo-geocodingCache') ?? ''`),
      (text) => text.includes('"51.5007,-0.1246","London, United Kingdom"'),
      'the late name in the cache',
    )
    expect(await panelRow(app!, 'location')).toEqual({ value: sydney!.title, title: sydney!.title })

    // Sydney's own lookup, sent once the second since the first is over.
    await poll(async () => geocoder.requests.length, (n) => n === 2, 'the second lookup')
    expect(Number(new URL(geocoder.requests[1].url, geocoder.origin).searchParams.get('lat'))).toBeCloseTo(-33.85678, 9)
    geocoder.hold = false
    geocoder.release()
    await poll(() => panelRow(app!, 'location'), (r) => r?.value === 'Sydney, Australia', 'the second name')

    await app!.browser.keys('ArrowLeft')
    await poll(() => counter(app!), (c) => c === '1 / 2', 'the first photo again')
    await poll(() => panelRow(app!, 'location'), (r) => r?.value === 'London, United Kingdom', 'the cached name')
    // Longer than the service's one-second spacing: the time itself is what is checked.
    await sleep(1500)
    expect(geocoder.requests).toHaveLength(2)
  })

  it('lets the page connect to the service it was given and to no other host', async () => {
    const outcome = await app!.run<string[]>(`
      const tries = [args.allowed + '/reverse?lat=1&lon=2&format=json&zoom=10', args.refused + '/reverse?lat=1&lon=2']
      const out = []
      for (const url of tries) {
        try { await fetch(url); out.push('answered') } catch { out.push('refused') }
      }
      return out`, { allowed: geocoder.origin, refused: other.origin })
    expect(outcome).toEqual(['answered', 'refused'])
    expect(other.requests).toEqual([])
  })
})

describe('the program as built', () => {
  it('asks the public service and takes no service from its environment', async () => {
    const app = await startApp({ env: { YARVO_TEST_GEOCODING_SERVICE: geocoder.origin } })
    try {
      expect(await app.run(`return [window.__yarvo_geocoding_host, navigator.userAgent]`)).toEqual([
        'https://nominatim.openstreetmap.org',
        'YarvoViewer/1.9.0',
      ])
      const refused = await app.run<boolean>(`
        try { await fetch(args + '/reverse'); return false } catch { return true }`, geocoder.origin)
      expect(refused).toBe(true)
    } finally {
      await app.stop()
      removeHome(app.home)
    }
  })
})

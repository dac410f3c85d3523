import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { thumbnailName, renditionName } from '../src/composables/imageNames'
import { addStamp, readStamp } from '../src/composables/jpegStamp'
import { CACHE_DIR, createFakeHost, jpegBytes, textOf, type FakeHost } from './support/fakeHost'

const state = vi.hoisted(() => ({ host: null as any, heicFails: new Set<string>(), conversions: [] as string[] }))

vi.mock('../src/bridge/index', () => ({
  invoke: (command: string, args: any) => state.host.invoke(command, args),
  service: vi.fn(),
  listen: vi.fn(),
}))
vi.mock('../src/bridge/services', () => ({
  standardFolder: (w: string) => state.host.services.standardFolder(w),
  exists: (p: string) => state.host.services.exists(p),
  readFile: (p: string) => state.host.services.readFile(p),
  writeFile: (p: string, d: Uint8Array) => state.host.services.writeFile(p, d),
  mkdir: (p: string) => state.host.services.mkdir(p),
  remove: (p: string) => state.host.services.remove(p),
  stat: (p: string) => state.host.services.stat(p),
}))
// Metadata: every file's tag map names its content; "RAW:<preview>" files carry a preview.
vi.mock('exifreader', () => ({
  default: {
    load: (buffer: ArrayBuffer, options?: { expanded?: boolean }) => {
      const text = new TextDecoder().decode(buffer)
      if (text.startsWith('BROKEN')) throw new Error('Invalid image format')
      if (options?.expanded) {
        const match = /^RAW:(.*)$/.exec(text)
        return match && match[1] ? { Thumbnail: { image: new TextEncoder().encode(match[1]).buffer } } : {}
      }
      return { Content: { value: text, description: text } }
    },
  },
}))
vi.mock('../src/workers/heicConverter', () => ({
  convertHeicToJpeg: async (blob: Blob) => {
    const text = await blob.text()
    state.conversions.push(text)
    if (state.heicFails.has(text)) throw new Error('ERR_LIBHEIF format not supported')
    return new Blob([jpegBytes(`jpeg of ${text}`) as BlobPart], { type: 'image/jpeg' })
  },
}))
vi.mock('../src/composables/imageCanvas', () => ({
  makeThumbnailBlob: async (blob: Blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer())
    return new Blob([jpegBytes(`small ${textOf(bytes)}`) as BlobPart], { type: 'image/jpeg' })
  },
}))

import { useImageCache } from '../src/composables/useImageCache'

// Object URLs: which exist, and what each was made over.
const live = new Map<string, Blob>()
let urlCounter = 0

async function urlText(url: string | null | undefined): Promise<string | null> {
  if (!url) return null
  const blob = live.get(url)
  if (!blob) return `revoked ${url}`
  return textOf(new Uint8Array(await blob.arrayBuffer()))
}

function setup(paths: string[] = []) {
  const images = ref(paths.map((path) => ({ name: path.split('/').pop()!, path })))
  const currentImageSrc = ref<string | null>(null)
  const fileSize = ref(0)
  const exifData = ref<Record<string, any>>({})
  const resetView = vi.fn()
  const resolveGpsLocation = vi.fn()
  const cache = useImageCache({ images, currentImageSrc, fileSize, exifData, resetView, resolveGpsLocation })
  const held = () => new Set([currentImageSrc.value, ...Object.values(cache.thumbnails.value)].filter(Boolean))
  return { cache, images, currentImageSrc, fileSize, exifData, resetView, resolveGpsLocation, held }
}

const flush = async (rounds = 20) => {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0))
}

let host: FakeHost
beforeEach(() => {
  host = state.host = createFakeHost()
  state.heicFails.clear()
  state.conversions.length = 0
  live.clear()
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob: any) => {
    const url = `blob:test/${++urlCounter}`
    live.set(url, blob)
    return url
  })
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => {
    live.delete(url)
  })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('cache folder', () => {
  it('is the cache folder plus com.yarvo.viewer/heic-cache, created when missing', async () => {
    const { cache } = setup()
    await cache.initCacheDir()
    expect(cache.cacheDir).toBe(CACHE_DIR)
    expect(host.folders.has(CACHE_DIR)).toBe(true)
    expect(cache.getCachePath('/tmp/x.png')).toBe(`${CACHE_DIR}/1090683540.jpg`)
    expect(cache.getThumbnailCachePath('/tmp/x.png')).toBe(`${CACHE_DIR}/thumb_v2_1090683540.jpg`)
  })

  it('stays unset when the lookup fails: no batch, HEIC thumbnails still made but not stored', async () => {
    host.failCacheLookup()
    host.put('/p/a.jpg', 'A')
    host.put('/p/b.heic', 'B')
    const { cache } = setup(['/p/a.jpg', '/p/b.heic'])
    await cache.initCacheDir()
    await cache.loadThumbnails()
    expect(host.calls.some((c) => c.startsWith('generate'))).toBe(false)
    expect(Object.keys(cache.thumbnails.value)).toEqual(['/p/b.heic'])
    expect(host.calls.some((c) => c.startsWith('write'))).toBe(false)
  })
})

describe('showing an image', () => {
  it('shows a plain image from its bytes with its size and metadata', async () => {
    host.put('/p/a.jpg', 'AAAA')
    const s = setup(['/p/a.jpg'])
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/a.jpg')
    expect(await urlText(s.currentImageSrc.value)).toBe('AAAA')
    expect(s.fileSize.value).toBe(4)
    expect(s.exifData.value.Content.value).toBe('AAAA')
    expect(s.resetView).toHaveBeenCalledTimes(1)
    expect(s.resolveGpsLocation).toHaveBeenCalledTimes(1)
  })

  it('converts a HEIC image once, stores its rendition and thumbnail, then reads the rendition', async () => {
    host.put('/p/b.HEIC', 'HEIC-B')
    const s = setup(['/p/b.HEIC'])
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/b.HEIC')
    await flush()
    expect(await urlText(s.currentImageSrc.value)).toContain('jpeg of HEIC-B')
    expect(s.fileSize.value).toBe(6)
    const rendition = host.files.get(`${CACHE_DIR}/${renditionName('/p/b.HEIC')}`)!
    expect(readStamp(rendition.bytes)).toEqual({ size: 6, mtimeMs: host.files.get('/p/b.HEIC')!.mtimeMs })
    expect(await urlText(s.cache.thumbnails.value['/p/b.HEIC'])).toContain('small')

    await s.cache.loadImage('/p/b.HEIC')
    expect(state.conversions).toEqual(['HEIC-B'])
    expect(await urlText(s.currentImageSrc.value)).toContain('jpeg of HEIC-B')
    expect(s.exifData.value.Content.value).toBe('HEIC-B') // metadata still from the HEIC file
  })

  it('converts again when the HEIC file changed since its rendition was made', async () => {
    host.put('/p/b.heic', 'OLD')
    const s = setup(['/p/b.heic'])
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/b.heic')
    await flush()
    host.put('/p/b.heic', 'NEW') // same size, newer time
    await s.cache.loadImage('/p/b.heic')
    await flush()
    expect(state.conversions).toEqual(['OLD', 'NEW'])
    expect(await urlText(s.currentImageSrc.value)).toContain('jpeg of NEW')
  })

  it('shows a message, not the raw bytes, for a HEIC file that cannot be converted', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/bad.heic', 'BAD')
    state.heicFails.add('BAD')
    const s = setup(['/p/a.jpg', '/p/bad.heic'])
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/a.jpg')
    await s.cache.loadImage('/p/bad.heic')
    await flush()
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.cache.imageLoadError.value).toBe('heicConversionFailed')
    expect(s.fileSize.value).toBe(3)
    expect(host.files.has(`${CACHE_DIR}/${renditionName('/p/bad.heic')}`)).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Error converting HEIC:', expect.anything())
    expect(live.size).toBe(0)
  })

  it.each([
    ['with a preview', 'RAW:PREVIEW', 'PREVIEW', null],
    ['without a preview', 'RAW:', null, 'rawPreviewMissing'],
    ['whose metadata cannot be read', 'BROKEN', null, 'rawPreviewMissing'],
  ])('shows a RAW file %s', async (_name, content, shown, error) => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/r.nef', content)
    const s = setup()
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/a.jpg')
    await s.cache.loadImage('/p/r.nef')
    expect(await urlText(s.currentImageSrc.value)).toBe(shown)
    expect(s.cache.imageLoadError.value).toBe(error)
    expect(s.fileSize.value).toBe(content.length)
    expect(s.cache.loadedPath.value).toBe('/p/r.nef')
  })

  it('shows a message when the file cannot be read', async () => {
    host.put('/p/a.jpg', 'A')
    const s = setup()
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/a.jpg')
    await s.cache.loadImage('/p/gone.jpg')
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.cache.imageLoadError.value).toBe('imageLoadFailed')
    expect(s.exifData.value).toEqual({})
    expect(console.error).toHaveBeenCalledWith('Error loading image:', expect.anything())
  })

  it('drops a load that finishes after a newer one began', async () => {
    host.put('/p/a.jpg', 'AAAAAAAA')
    host.put('/p/b.jpg', 'BB')
    const s = setup()
    await s.cache.initCacheDir()
    host.hold('/p/a.jpg')
    const first = s.cache.loadImage('/p/a.jpg')
    await flush()
    await s.cache.loadImage('/p/b.jpg')
    host.release('/p/a.jpg')
    await first
    expect(await urlText(s.currentImageSrc.value)).toBe('BB')
    expect(s.fileSize.value).toBe(2)
    expect(s.exifData.value.Content.value).toBe('BB')
    expect(s.cache.loadedPath.value).toBe('/p/b.jpg')
    expect([...live.keys()]).toEqual([s.currentImageSrc.value])
  })
})

describe('thumbnail pass', () => {
  it('asks the core once for the plain images, in order, then fills the map in list order', async () => {
    for (const p of ['/p/1.jpg', '/p/2.png', '/p/3.heic', '/p/4.cr2']) host.put(p, p === '/p/4.cr2' ? 'RAW:P4' : p)
    const s = setup(['/p/1.jpg', '/p/2.png', '/p/3.heic', '/p/4.cr2'])
    await s.cache.initCacheDir()
    await s.cache.loadThumbnails()
    expect(host.calls.filter((c) => c.startsWith('generate'))).toEqual(['generate /p/1.jpg,/p/2.png'])
    expect(Object.keys(s.cache.thumbnails.value)).toEqual(['/p/1.jpg', '/p/2.png', '/p/3.heic', '/p/4.cr2'])
    expect(await urlText(s.cache.thumbnails.value['/p/1.jpg'])).toContain('thumb of /p/1.jpg')
    expect(await urlText(s.cache.thumbnails.value['/p/4.cr2'])).toContain('small P4')
    for (const p of ['/p/3.heic', '/p/4.cr2']) expect(host.files.has(`${CACHE_DIR}/${thumbnailName(p)}`)).toBe(true)
  })

  it('sends no request for a list without plain images', async () => {
    host.put('/p/3.heic', 'H')
    const s = setup(['/p/3.heic'])
    await s.cache.initCacheDir()
    await s.cache.loadThumbnails()
    expect(host.calls.some((c) => c.startsWith('generate'))).toBe(false)
  })

  it('replaces a core thumbnail older than its image', async () => {
    host.put('/p/1.jpg', 'first')
    const s = setup(['/p/1.jpg'])
    await s.cache.initCacheDir()
    await s.cache.loadThumbnails()
    host.put('/p/1.jpg', 'second') // a new photo under the old name
    await s.cache.loadThumbnails()
    expect(await urlText(s.cache.thumbnails.value['/p/1.jpg'])).toContain('thumb of second')
  })

  it('waits while a navigation load runs, then resumes where it stopped', async () => {
    vi.useFakeTimers()
    const paths = ['/p/1.jpg', '/p/2.jpg', '/p/3.jpg']
    for (const p of paths) host.put(p, p)
    host.put('/p/big.jpg', 'BIG')
    const s = setup(paths)
    await s.cache.initCacheDir()
    host.hold('/p/big.jpg')
    const navigation = s.cache.loadImageWithPriority('/p/big.jpg')
    const pass = s.cache.loadThumbnails()
    await vi.advanceTimersByTimeAsync(500)
    expect(s.cache.priorityLoadActive.value).toBe(true)
    expect(Object.keys(s.cache.thumbnails.value)).toEqual([])
    host.release('/p/big.jpg')
    await navigation
    expect(s.cache.priorityLoadActive.value).toBe(false)
    await vi.advanceTimersByTimeAsync(60)
    await pass
    expect(Object.keys(s.cache.thumbnails.value)).toEqual(paths)
  })

  it('stays waiting until the last of overlapping navigation loads ends', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/b.jpg', 'B')
    const s = setup()
    await s.cache.initCacheDir()
    host.hold('/p/b.jpg')
    const slow = s.cache.loadImageWithPriority('/p/b.jpg')
    await s.cache.loadImageWithPriority('/p/a.jpg')
    expect(s.cache.priorityLoadActive.value).toBe(true)
    host.release('/p/b.jpg')
    await slow
    expect(s.cache.priorityLoadActive.value).toBe(false)
  })

  it('ends an older pass when a new one starts; the old one stores nothing more', async () => {
    const first = ['/p/1.jpg', '/p/2.jpg', '/p/3.jpg']
    for (const p of [...first, '/q/9.jpg']) host.put(p, p)
    const s = setup(first)
    await s.cache.initCacheDir()
    host.hold('/p/2.jpg') // nothing to do with the pass itself: the pass reads cache files only
    const oldPass = s.cache.loadThumbnails()
    await flush(3)
    s.images.value = [{ name: '9.jpg', path: '/q/9.jpg' }]
    await s.cache.loadThumbnails()
    await oldPass
    expect(Object.keys(s.cache.thumbnails.value)).toEqual(['/q/9.jpg'])
    expect(s.cache.thumbnailGeneration).toBe(2)
    expect(new Set(live.keys())).toEqual(s.held())
  })
})

describe('rebuilding one thumbnail', () => {
  it('removes the file, asks the core again, reads it, and replaces the map', async () => {
    host.put('/p/1.jpg', 'before')
    const s = setup(['/p/1.jpg'])
    await s.cache.initCacheDir()
    await s.cache.loadThumbnails()
    const mapBefore = s.cache.thumbnails.value
    host.put('/p/1.jpg', 'after')
    host.calls.length = 0
    await s.cache.regenerateThumbnail('/p/1.jpg')
    const thumb = `${CACHE_DIR}/${thumbnailName('/p/1.jpg')}`
    expect(host.calls).toEqual([`remove ${thumb}`, 'generate /p/1.jpg'])
    expect(s.cache.thumbnails.value).not.toBe(mapBefore)
    expect(await urlText(s.cache.thumbnails.value['/p/1.jpg'])).toContain('thumb of after')
    expect(new Set(live.keys())).toEqual(s.held())
  })

  it('rebuilds a HEIC thumbnail from its rendition without converting again', async () => {
    host.put('/p/h.heic', 'H')
    const s = setup(['/p/h.heic'])
    await s.cache.initCacheDir()
    await s.cache.loadImage('/p/h.heic')
    await flush()
    await s.cache.regenerateThumbnail('/p/h.heic')
    expect(state.conversions).toEqual(['H'])
    expect(host.calls.some((c) => c.startsWith('generate'))).toBe(false)
    expect(await urlText(s.cache.thumbnails.value['/p/h.heic'])).toContain('small')
  })

  it('leaves no entry when no thumbnail can be made', async () => {
    host.put('/p/1.jpg', '1')
    const s = setup(['/p/1.jpg'])
    await s.cache.initCacheDir()
    await s.cache.loadThumbnails()
    host.files.delete('/p/1.jpg')
    await s.cache.regenerateThumbnail('/p/1.jpg')
    expect(s.cache.thumbnails.value).toEqual({})
    expect(live.size).toBe(0)
  })
})

describe('stamped cache files', () => {
  it('takes a page-made thumbnail only while its stamp matches the source', async () => {
    host.put('/p/r.dng', 'RAW:ONE')
    const s = setup(['/p/r.dng'])
    await s.cache.initCacheDir()
    const thumb = `${CACHE_DIR}/${thumbnailName('/p/r.dng')}`
    host.put(thumb, addStamp(jpegBytes('stale'), { size: 1, mtimeMs: 1 }), 99_999_999)
    const url = await s.cache.loadThumbnail('/p/r.dng')
    expect(await urlText(url)).toContain('small ONE')
  })
})

describe('reading ahead in a pass', () => {
  it('keeps a few reads in flight, stores in list order, and leaks no URL when replaced', async () => {
    const paths = Array.from({ length: 12 }, (_, i) => `/p/${String(i).padStart(2, '0')}.cr2`)
    for (const p of paths) host.put(p, `RAW:${p}`)
    const s = setup(paths)
    await s.cache.initCacheDir()
    const order: string[] = []
    const stop = (await import('vue')).watch(
      () => Object.keys(s.cache.thumbnails.value).length,
      () => order.push(Object.keys(s.cache.thumbnails.value).at(-1)!),
      { flush: 'sync' },
    )
    host.hold(paths[0])
    const pass = s.cache.loadThumbnails()
    await flush()
    const readsWhileFirstHeld = host.calls.filter((c) => c.startsWith('read /p/')).length
    expect(readsWhileFirstHeld).toBe(4)
    host.release(paths[0])
    await pass
    stop()
    expect(order).toEqual(paths)
    s.images.value = []
    await s.cache.loadThumbnails()
    expect(live.size).toBe(0)
  })
})

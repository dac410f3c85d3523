import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref, type Ref } from 'vue'
import { thumbnailName, renditionName } from '../src/lib/imageNames'
import { addStamp, readStamp } from '../src/lib/jpegStamp'
import { CACHE_DIR, FakeHost, jpegBytes, resetHost, textOf } from './fakeHost'
import { trackObjectUrls } from './objectUrls'
import { answerStuck, heicState, useFakeHeicWorkers } from './support/fakeHeic2any'
import { ConversionAbandoned, HEIC_CONVERSION_LIMIT_MS } from '../src/workers/heicConverter'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())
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
// HEIC files the core cannot decode are converted by the page's converter, over this heic2any.
vi.mock('heic2any', async () => (await import('./support/fakeHeic2any')).fakeHeic2anyModule())
vi.mock('../src/lib/imageCanvas', () => ({
  makeThumbnailBlob: async (blob: Blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer())
    return new Blob([jpegBytes(`small ${textOf(bytes)}`) as BlobPart], { type: 'image/jpeg' })
  },
}))

import { useImageList } from '../src/composables/useImageList'
import { READ_AHEAD_FALLBACK_MS, useViewer } from '../src/composables/useViewer'
import { useCacheFiles } from '../src/composables/useCacheFiles'
import { useImageLoader } from '../src/composables/useImageLoader'
import { nearestFirst } from '../src/composables/useThumbnails'

// Object URLs: which exist, and what each was made over.
const live = new Map<string, Blob>()

async function urlText(url: string | null | undefined): Promise<string | null> {
  if (!url) return null
  const blob = live.get(url)
  if (!blob) return `revoked ${url}`
  return textOf(new Uint8Array(await blob.arrayBuffer()))
}

/** The viewer as App builds it, over a list of the given paths; `stop` ends its scope. */
function setup(paths: string[] = []) {
  const scope = effectScope()
  const list = useImageList()
  list.images.value = paths.map((path) => ({ name: path.split('/').pop()!, path }))
  const layout = { showThumbnails: ref(true), thumbnailsHeight: ref(100), isResizingThumbnails: ref(false) }
  const viewer = scope.run(() => useViewer({ list, layout, imageWrapper: ref(null), thumbnailsBar: ref(null) }))!
  const { files, loader, thumbnails: thumbs } = viewer
  const held = () => new Set([loader.currentImageSrc.value, ...Object.values(thumbs.thumbnails.value)].filter(Boolean))
  stops.push(() => scope.stop())
  return {
    viewer,
    files,
    loader,
    thumbs,
    images: list.images,
    currentImageSrc: loader.currentImageSrc,
    fileSize: loader.fileSize,
    exifData: loader.exifData as Ref<Record<string, any>>,
    zoom: viewer.zoomPan.zoom,
    held,
  }
}

/** Lets the work in flight go on; under fake timers, runs the timers that are due. */
const flush = async (rounds = 20) => {
  for (let i = 0; i < rounds; i++) {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0)
    else await new Promise((r) => setTimeout(r, 0))
  }
}

/** Lets `ms` pass on the fake clock, or on the real one outside fake timers. */
const elapse = async (ms: number) => {
  if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms)
  else await new Promise((r) => setTimeout(r, ms))
}

/** The stage has loaded the shown picture and the frame with it has been drawn. */
async function painted(s: { viewer: ReturnType<typeof setup>['viewer'] }) {
  s.viewer.stage.handleImageLoad(new Event('load'))
  await elapse(40)
  await flush()
}

let host: FakeHost
const stops: (() => void)[] = []
beforeEach(() => {
  host = resetHost()
  useFakeHeicWorkers()
  trackObjectUrls(live)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  for (const stop of stops.splice(0)) stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('cache folder', () => {
  it('is the cache folder plus com.yarvo.viewer/heic-cache, created when missing', async () => {
    const s = setup()
    await s.files.initCacheDir()
    expect(s.files.cacheDir).toBe(CACHE_DIR)
    expect(host.madeFolders.has(CACHE_DIR)).toBe(true)
    expect(s.files.renditionPath('/tmp/x.png')).toBe(`${CACHE_DIR}/1090683540.jpg`)
    expect(s.files.thumbnailPath('/tmp/x.png')).toBe(`${CACHE_DIR}/thumb_v2_1090683540.jpg`)
  })

  it('stays unset when the lookup fails: no batch, HEIC thumbnails still made but not stored', async () => {
    host.failCacheLookup()
    host.put('/p/a.jpg', 'A')
    host.put('/p/b.heic', 'B')
    const s = setup(['/p/a.jpg', '/p/b.heic'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    expect(host.fileSteps().some((c) => c.startsWith('generate'))).toBe(false)
    expect(Object.keys(s.thumbs.thumbnails.value)).toEqual(['/p/b.heic'])
    expect(host.fileSteps().some((c) => c.startsWith('write'))).toBe(false)
  })
})

describe('showing an image', () => {
  it('shows a plain image from its bytes with its size and metadata', async () => {
    host.put('/p/a.jpg', 'AAAA')
    const s = setup(['/p/a.jpg'])
    await s.files.initCacheDir()
    s.zoom.value = 3
    await s.viewer.loadImage('/p/a.jpg')
    expect(await urlText(s.currentImageSrc.value)).toBe('AAAA')
    expect(s.fileSize.value).toBe(4)
    expect(s.exifData.value.Content.value).toBe('AAAA')
    expect(s.zoom.value).toBe(1) // the view starts again for the new picture
    expect(s.loader.lastShown.value).toMatchObject({ path: '/p/a.jpg', shown: true, hasTags: true })
  })

  it('converts a HEIC image once, stores its rendition and thumbnail, then reads the rendition', async () => {
    host.put('/p/b.HEIC', 'HEIC-B')
    const s = setup(['/p/b.HEIC'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/b.HEIC')
    await flush()
    expect(await urlText(s.currentImageSrc.value)).toContain('jpeg of HEIC-B')
    expect(s.fileSize.value).toBe(6)
    const rendition = host.files.get(`${CACHE_DIR}/${renditionName('/p/b.HEIC')}`)!
    expect(readStamp(rendition.bytes)).toEqual({ size: 6, mtimeMs: host.files.get('/p/b.HEIC')!.mtimeMs })
    expect(await urlText(s.thumbs.thumbnails.value['/p/b.HEIC'])).toContain('small')

    await s.viewer.loadImage('/p/b.HEIC')
    expect(heicState.conversions).toEqual(['HEIC-B'])
    expect(await urlText(s.currentImageSrc.value)).toContain('jpeg of HEIC-B')
    expect(s.exifData.value.Content.value).toBe('HEIC-B') // metadata still from the HEIC file
  })

  it('converts again when the HEIC file changed since its rendition was made', async () => {
    host.put('/p/b.heic', 'OLD')
    const s = setup(['/p/b.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/b.heic')
    await flush()
    host.put('/p/b.heic', 'NEW') // same size, newer time
    await s.viewer.loadImage('/p/b.heic')
    await flush()
    expect(heicState.conversions).toEqual(['OLD', 'NEW'])
    expect(await urlText(s.currentImageSrc.value)).toContain('jpeg of NEW')
  })

  it('shows a message, not the raw bytes, for a HEIC file that cannot be converted', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/bad.heic', 'BAD')
    heicState.fails.add('BAD')
    const s = setup(['/p/a.jpg', '/p/bad.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    await s.viewer.loadImage('/p/bad.heic')
    await flush()
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.loader.imageLoadError.value).toBe('heicConversionFailed')
    expect(s.fileSize.value).toBe(3)
    expect(host.files.has(`${CACHE_DIR}/${renditionName('/p/bad.heic')}`)).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Error converting HEIC:', expect.anything())
    // The only picture left is the previous photo, kept decoded for a move back.
    expect(s.loader.readAheadPaths()).toEqual(['/p/a.jpg'])
    expect([...live.values()].length).toBe(1)
    expect(await urlText([...live.keys()][0])).toContain('A')
  })

  it.each([
    ['with a preview', 'RAW:PREVIEW', 'PREVIEW', null],
    ['without a preview', 'RAW:', null, 'rawPreviewMissing'],
    ['whose metadata cannot be read', 'BROKEN', null, 'rawPreviewMissing'],
  ])('shows a RAW file %s', async (_name, content, shown, error) => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/r.nef', content)
    const s = setup()
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    await s.viewer.loadImage('/p/r.nef')
    expect(await urlText(s.currentImageSrc.value)).toBe(shown)
    expect(s.loader.imageLoadError.value).toBe(error)
    expect(s.fileSize.value).toBe(content.length)
    expect(s.loader.loadedPath.value).toBe('/p/r.nef')
  })

  it.each([
    ['/p/a.svg', '<svg/>', 'image/svg+xml'],
    ['/p/a.JPG', 'JJ', 'image/jpeg'],
    ['/p/a.avif', 'AV', 'image/avif'],
    ['/p/a.ico', 'IC', 'image/x-icon'],
  ])('hands %s to the web view with its type', async (path, content, type) => {
    host.put(path, content)
    const s = setup([path])
    await s.files.initCacheDir()
    await s.viewer.loadImage(path)
    expect(await urlText(s.currentImageSrc.value)).toBe(content)
    expect(live.get(s.currentImageSrc.value!)!.type).toBe(type)
    expect(host.calls.some((c) => c.name === 'image:rendition')).toBe(false)
  })

  it.each([
    ['a JPEG rendition', [0xff, 0xd8, 0xff, 0xdb], 'image/jpeg'],
    ['a PNG rendition', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'image/png'],
  ])('shows a TIFF through the core with %s, keeping the file\'s own size and metadata', async (_, rendition, type) => {
    host.put('/p/t.tif', 'TIFF-BYTES')
    host.services.set('image:rendition', () => new Uint8Array(rendition).buffer)
    const s = setup(['/p/t.tif'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/t.tif')
    const blob = live.get(s.currentImageSrc.value!)!
    expect(blob.type).toBe(type)
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual(rendition)
    expect(s.fileSize.value).toBe('TIFF-BYTES'.length)
    expect(s.exifData.value.Content.value).toBe('TIFF-BYTES')
    expect(host.calls.filter((c) => c.name === 'image:rendition').map((c) => c.args.path)).toEqual(['/p/t.tif'])
  })

  it('shows the message, not the picture before, when the core cannot make a rendition', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/t.tiff', '')
    host.services.set('image:rendition', ({ path }) => {
      throw `Cannot decode ${path}: not a valid TIFF image`
    })
    const s = setup(['/p/a.jpg', '/p/t.tiff'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    await s.viewer.loadImage('/p/t.tiff')
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.loader.imageLoadError.value).toBe('imageLoadFailed')
    expect(s.loader.loadedPath.value).toBe('/p/t.tiff')
    // Only the previous photo's picture is left, kept for a move back.
    expect(s.loader.readAheadPaths()).toEqual(['/p/a.jpg'])
    expect(live.size).toBe(1)
  })

  it('puts the message in place of a picture the web view cannot draw, only for the picture shown', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/empty.jpg', '')
    const s = setup(['/p/a.jpg', '/p/empty.jpg'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    const earlier = s.currentImageSrc.value!
    await s.viewer.loadImage('/p/empty.jpg')
    const failing = s.currentImageSrc.value!
    s.loader.pictureFailed(earlier) // a late failure of a picture already replaced
    expect(s.currentImageSrc.value).toBe(failing)
    s.loader.pictureFailed(failing)
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.loader.imageLoadError.value).toBe('imageLoadFailed')
    expect(s.loader.loadedPath.value).toBe('/p/empty.jpg')
    // Only the previous photo's picture is left, kept for a move back.
    expect(s.loader.readAheadPaths()).toEqual(['/p/a.jpg'])
    expect(live.size).toBe(1)
  })

  it('shows a message when the file cannot be read', async () => {
    host.put('/p/a.jpg', 'A')
    const s = setup()
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    await s.viewer.loadImage('/p/gone.jpg')
    expect(s.currentImageSrc.value).toBeNull()
    expect(s.loader.imageLoadError.value).toBe('imageLoadFailed')
    expect(s.exifData.value).toEqual({})
    expect(console.error).toHaveBeenCalledWith('Error loading image:', expect.anything())
  })

  it.each([
    ['a plain image', '/p/a.jpg', 'AAAAAAAA'],
    ['a RAW file', '/p/r.nef', 'RAW:PREVIEW'],
    ['a HEIC file', '/p/h.heic', 'HEIC-H'],
  ])('drops a load of %s that finishes after a newer one began', async (_, stale, content) => {
    host.put(stale, content)
    host.put('/p/b.jpg', 'BB')
    const s = setup()
    await s.files.initCacheDir()
    host.hold(stale)
    const first = s.viewer.loadImage(stale)
    await flush()
    await s.viewer.loadImage('/p/b.jpg')
    host.release(stale)
    expect(await first).toMatchObject({ path: stale, shown: false })
    await flush()
    expect(await urlText(s.currentImageSrc.value)).toBe('BB')
    expect(s.fileSize.value).toBe(2)
    expect(s.exifData.value.Content.value).toBe('BB')
    expect(s.loader.loadedPath.value).toBe('/p/b.jpg')
    expect(s.loader.imageLoadError.value).toBeNull()
    expect(new Set(live.keys())).toEqual(s.held()) // every URL made has its holder
  })

  it('names the latest load asked for while it runs and after it shows; clearing forgets it', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/b.jpg', 'B')
    const s = setup()
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    host.hold('/p/b.jpg')
    const second = s.viewer.loadImage('/p/b.jpg')
    await flush()
    expect([s.loader.requestedPath.value, s.loader.loadedPath.value]).toEqual(['/p/b.jpg', '/p/a.jpg'])
    host.release('/p/b.jpg')
    await second
    expect(s.loader.requestedPath.value).toBe('/p/b.jpg')
    s.loader.clearCurrentImage()
    expect(s.loader.requestedPath.value).toBeNull()
  })

  it('examines a HEIC source once when it shows the picture from its rendition', async () => {
    host.put('/p/h.heic', 'HEIC-H')
    const s = setup(['/p/h.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/h.heic')
    await flush()
    host.calls.length = 0
    await s.viewer.loadImage('/p/h.heic')
    expect(heicState.conversions).toEqual(['HEIC-H'])
    expect(host.calls.filter((c) => c.name === 'fs:stat').map((c) => c.args.path)).toEqual(['/p/h.heic'])
  })
})

describe('thumbnail pass', () => {
  it('asks the core once for the plain images, in order, then fills the map', async () => {
    for (const p of ['/p/1.jpg', '/p/2.png', '/p/3.heic', '/p/4.cr2']) host.put(p, p === '/p/4.cr2' ? 'RAW:P4' : p)
    const s = setup(['/p/1.jpg', '/p/2.png', '/p/3.heic', '/p/4.cr2'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    expect(host.fileSteps().filter((c) => c.startsWith('generate'))).toEqual(['generate /p/1.jpg,/p/2.png'])
    expect(Object.keys(s.thumbs.thumbnails.value).sort()).toEqual(['/p/1.jpg', '/p/2.png', '/p/3.heic', '/p/4.cr2'])
    expect(await urlText(s.thumbs.thumbnails.value['/p/1.jpg'])).toContain('thumb of /p/1.jpg')
    expect(await urlText(s.thumbs.thumbnails.value['/p/4.cr2'])).toContain('small P4')
    for (const p of ['/p/3.heic', '/p/4.cr2']) expect(host.files.has(`${CACHE_DIR}/${thumbnailName(p)}`)).toBe(true)
  })

  it('sends no request for a list without plain images', async () => {
    host.put('/p/3.heic', 'H')
    const s = setup(['/p/3.heic'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    expect(host.fileSteps().some((c) => c.startsWith('generate'))).toBe(false)
  })

  it('replaces a core thumbnail older than its image', async () => {
    host.put('/p/1.jpg', 'first')
    const s = setup(['/p/1.jpg'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    host.put('/p/1.jpg', 'second') // a new photo under the old name
    await s.thumbs.loadThumbnails()
    expect(await urlText(s.thumbs.thumbnails.value['/p/1.jpg'])).toContain('thumb of second')
  })

  it('waits while a navigation load runs, then resumes where it stopped', async () => {
    vi.useFakeTimers()
    const paths = ['/p/1.jpg', '/p/2.jpg', '/p/3.jpg']
    for (const p of paths) host.put(p, p)
    host.put('/p/big.jpg', 'BIG')
    const s = setup(paths)
    await s.files.initCacheDir()
    host.hold('/p/big.jpg')
    const navigation = s.viewer.loadImageWithPriority('/p/big.jpg')
    const pass = s.thumbs.loadThumbnails()
    await vi.advanceTimersByTimeAsync(500)
    expect(s.loader.priorityLoadActive.value).toBe(true)
    expect(Object.keys(s.thumbs.thumbnails.value)).toEqual([])
    host.release('/p/big.jpg')
    await navigation
    expect(s.loader.priorityLoadActive.value).toBe(false)
    await vi.advanceTimersByTimeAsync(60)
    await pass
    expect(Object.keys(s.thumbs.thumbnails.value)).toEqual(paths)
  })

  it('stays waiting until the last of overlapping navigation loads ends', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/b.jpg', 'B')
    const s = setup()
    await s.files.initCacheDir()
    host.hold('/p/b.jpg')
    const slow = s.viewer.loadImageWithPriority('/p/b.jpg')
    await s.viewer.loadImageWithPriority('/p/a.jpg')
    expect(s.loader.priorityLoadActive.value).toBe(true)
    host.release('/p/b.jpg')
    await slow
    expect(s.loader.priorityLoadActive.value).toBe(false)
  })

  it('ends an older pass when a new one starts; the old one stores nothing more', async () => {
    const first = ['/p/1.jpg', '/p/2.jpg', '/p/3.jpg']
    for (const p of [...first, '/q/9.jpg']) host.put(p, p)
    const s = setup(first)
    await s.files.initCacheDir()
    host.hold('/p/2.jpg') // nothing to do with the pass itself: the pass reads cache files only
    const oldPass = s.thumbs.loadThumbnails()
    await flush(3)
    s.images.value = [{ name: '9.jpg', path: '/q/9.jpg' }]
    await s.thumbs.loadThumbnails()
    await oldPass
    expect(Object.keys(s.thumbs.thumbnails.value)).toEqual(['/q/9.jpg'])
    expect(s.thumbs.thumbnailGeneration).toBe(2)
    expect(new Set(live.keys())).toEqual(s.held())
  })
})

describe('rebuilding one thumbnail', () => {
  it('removes the file, asks the core again, reads it, and replaces the map', async () => {
    host.put('/p/1.jpg', 'before')
    const s = setup(['/p/1.jpg'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    const mapBefore = s.thumbs.thumbnails.value
    host.put('/p/1.jpg', 'after')
    host.calls.length = 0
    await s.thumbs.regenerateThumbnail('/p/1.jpg')
    const thumb = `${CACHE_DIR}/${thumbnailName('/p/1.jpg')}`
    expect(host.fileSteps()).toEqual([`remove ${thumb}`, 'generate /p/1.jpg'])
    expect(s.thumbs.thumbnails.value).not.toBe(mapBefore)
    expect(await urlText(s.thumbs.thumbnails.value['/p/1.jpg'])).toContain('thumb of after')
    expect(new Set(live.keys())).toEqual(s.held())
  })

  it('rebuilds a HEIC thumbnail from its rendition without converting again', async () => {
    host.put('/p/h.heic', 'H')
    const s = setup(['/p/h.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/h.heic')
    await flush()
    await s.thumbs.regenerateThumbnail('/p/h.heic')
    expect(heicState.conversions).toEqual(['H'])
    expect(host.fileSteps().some((c) => c.startsWith('generate'))).toBe(false)
    expect(await urlText(s.thumbs.thumbnails.value['/p/h.heic'])).toContain('small')
  })

  it('leaves no entry when no thumbnail can be made', async () => {
    host.put('/p/1.jpg', '1')
    const s = setup(['/p/1.jpg'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    host.files.delete('/p/1.jpg')
    await s.thumbs.regenerateThumbnail('/p/1.jpg')
    expect(s.thumbs.thumbnails.value).toEqual({})
    expect(live.size).toBe(0)
  })
})

describe('forgetting thumbnails', () => {
  it('releases the named thumbnails and keeps the others; unknown paths are ignored', async () => {
    for (const n of ['1', '2', '3']) host.put(`/p/${n}.jpg`, n)
    const s = setup(['/p/1.jpg', '/p/2.jpg', '/p/3.jpg'])
    await s.files.initCacheDir()
    await s.thumbs.loadThumbnails()
    const kept = s.thumbs.thumbnails.value['/p/2.jpg']
    s.thumbs.forgetThumbnails(['/p/1.jpg', '/p/3.jpg', '/p/none.jpg'])
    expect(Object.keys(s.thumbs.thumbnails.value)).toEqual(['/p/2.jpg'])
    expect(s.thumbs.thumbnails.value['/p/2.jpg']).toBe(kept)
    expect(new Set(live.keys())).toEqual(s.held())
  })
})

describe('stamped cache files', () => {
  it('takes a page-made thumbnail only while its stamp matches the source', async () => {
    host.put('/p/r.dng', 'RAW:ONE')
    const s = setup(['/p/r.dng'])
    await s.files.initCacheDir()
    const thumb = `${CACHE_DIR}/${thumbnailName('/p/r.dng')}`
    host.put(thumb, addStamp(jpegBytes('stale'), { size: 1, mtimeMs: 1 }), 99_999_999)
    const url = await s.thumbs.loadThumbnail('/p/r.dng')
    expect(await urlText(url)).toContain('small ONE')
  })
})

describe('reading ahead in a pass', () => {
  it('keeps a few reads in flight, nearest to the shown photo first, and leaks no URL when replaced', async () => {
    const paths = Array.from({ length: 12 }, (_, i) => `/p/${String(i).padStart(2, '0')}.cr2`)
    for (const p of paths) host.put(p, `RAW:${p}`)
    const s = setup(paths)
    await s.files.initCacheDir()
    s.loader.requestedPath.value = paths[5]
    for (const p of paths) host.hold(p)
    const pass = s.thumbs.loadThumbnails()
    await flush()
    const reads = () => host.fileSteps().filter((c) => c.startsWith('read /p/'))
    expect(reads()).toEqual(['05', '06', '04', '07', '03', '08'].map((n) => `read /p/${n}.cr2`))
    for (const p of paths) host.release(p)
    await pass
    expect(Object.keys(s.thumbs.thumbnails.value).sort()).toEqual(paths)
    expect(reads()).toHaveLength(paths.length)
    s.images.value = []
    await s.thumbs.loadThumbnails()
    expect(live.size).toBe(0)
  })

  it('reads a plain thumbnail with one request and asks the core in batches, nearest first', async () => {
    const paths = Array.from({ length: 27 }, (_, i) => `/p/${String(i).padStart(2, '0')}.jpg`)
    for (const p of paths) host.put(p, p)
    const s = setup(paths)
    await s.files.initCacheDir()
    s.loader.requestedPath.value = paths.at(-1)!
    host.calls.length = 0
    await s.thumbs.loadThumbnails()
    const batches = host.calls.filter((c) => c.name === 'generate_thumbnails').map((c) => c.args.paths as string[])
    expect(batches.map((b) => b.length)).toEqual([24, 3])
    expect(batches[0][0]).toBe(paths.at(-1))
    expect(batches[1]).toEqual(paths.slice(0, 3).reverse())
    const perThumbnail = host.calls.filter((c) => c.name.startsWith('fs:'))
    expect(perThumbnail.map((c) => c.name)).toEqual(paths.map(() => 'fs:read_file'))
    expect(Object.keys(s.thumbs.thumbnails.value)).toHaveLength(paths.length)
  })
})

describe('a pass over several batches', () => {
  it('asks for the next batch and reads it while a read of the first one is still on its way', async () => {
    const paths = Array.from({ length: 27 }, (_, i) => `/p/${String(i).padStart(2, '0')}.jpg`)
    for (const p of paths) host.put(p, p)
    const s = setup(paths)
    await s.files.initCacheDir()
    s.loader.requestedPath.value = paths[0]
    const slow = `${CACHE_DIR}/${thumbnailName(paths[0])}`
    host.hold(slow)
    const pass = s.thumbs.loadThumbnails()
    await flush()
    expect(host.fileSteps().filter((c) => c.startsWith('generate'))).toHaveLength(2)
    expect(Object.keys(s.thumbs.thumbnails.value).sort()).toEqual(paths.slice(1))
    host.release(slow)
    await pass
    expect(Object.keys(s.thumbs.thumbnails.value).sort()).toEqual(paths)
    expect(new Set(live.keys())).toEqual(s.held())
  })

  it('sends no batch and reads nothing while a navigation load runs, and ends at once when replaced', async () => {
    const paths = Array.from({ length: 27 }, (_, i) => `/p/${String(i).padStart(2, '0')}.jpg`)
    for (const p of paths) host.put(p, p)
    const s = setup(paths)
    await s.files.initCacheDir()
    s.loader.priorityLoadActive.value = true
    host.calls.length = 0
    const pass = s.thumbs.loadThumbnails()
    await flush()
    expect(host.calls.filter((c) => c.name === 'generate_thumbnails' || c.name === 'fs:read_file')).toEqual([])
    s.images.value = []
    const next = s.thumbs.loadThumbnails()
    s.loader.priorityLoadActive.value = false
    await Promise.all([pass, next])
    expect(host.calls.filter((c) => c.name === 'generate_thumbnails' || c.name === 'fs:read_file')).toEqual([])
    expect(s.thumbs.thumbnails.value).toEqual({})
  })
})

describe('a folder opened while a batch is being made', () => {
  it('fills the new folder whole, keeps nothing of the old one, and fills the old one whole when opened again', async () => {
    const a = Array.from({ length: 26 }, (_, i) => `/a/${String(i).padStart(2, '0')}.jpg`)
    const b = ['/b/1.jpg', '/b/2.png', '/b/3.cr2']
    for (const p of a) host.put(p, p)
    host.put('/b/1.jpg', '/b/1.jpg')
    host.put('/b/2.png', '/b/2.png')
    host.put('/b/3.cr2', 'RAW:B3')
    const s = setup(a)
    await s.files.initCacheDir()
    const make = host.commands.get('generate_thumbnails')!
    let openGate!: () => void
    const gate = new Promise<void>((resolve) => (openGate = resolve))
    host.commands.set('generate_thumbnails', async (args) => {
      if ((args.paths as string[])[0].startsWith('/a/')) await gate
      return make(args)
    })
    const toList = (paths: string[]) => paths.map((path) => ({ name: path.split('/').pop()!, path }))

    const oldPass = s.thumbs.loadThumbnails()
    await flush()
    expect(host.fileSteps().filter((c) => c.startsWith('generate'))).toHaveLength(1)
    s.images.value = toList(b)
    const newPass = s.thumbs.loadThumbnails()
    await flush()
    openGate()
    await Promise.all([oldPass, newPass])
    const map = () => s.thumbs.thumbnails.value
    expect(Object.keys(map()).sort()).toEqual(b)
    expect(await urlText(map()['/b/1.jpg'])).toContain('thumb of /b/1.jpg')
    expect(await urlText(map()['/b/3.cr2'])).toContain('small B3')
    expect(new Set(live.keys())).toEqual(s.held())
    // The old folder's first batch was made after all; no later batch of its pass was asked for.
    expect(host.fileSteps().filter((c) => c.startsWith('generate /a/'))).toHaveLength(1)

    s.images.value = toList(a)
    await s.thumbs.loadThumbnails()
    expect(Object.keys(map()).sort()).toEqual(a)
    for (const p of a) expect(await urlText(map()[p])).toContain(`thumb of ${p}`)
    expect(new Set(live.keys())).toEqual(s.held())
  })
})

describe('nearest first', () => {
  it.each([
    [0, [0, 1, 2, 3, 4]],
    [4, [4, 3, 2, 1, 0]],
    [2, [2, 3, 1, 4, 0]],
    [-1, [0, 1, 2, 3, 4]],
    [9, [0, 1, 2, 3, 4]],
  ])('from index %i', (at, order) => {
    expect(nearestFirst([0, 1, 2, 3, 4], at)).toEqual(order)
  })
})

describe('reading the neighbours ahead', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
  })
  const folder = ['/p/1.jpg', '/p/2.jpg', '/p/3.jpg']
  const reads = () => host.fileSteps().filter((c) => c.startsWith('read '))

  /** The folder listed and one photo shown; the bytes of `held` wait for release. */
  async function browsing(at: string, held?: string) {
    for (const p of [...folder, '/q/9.jpg']) host.put(p, `bytes of ${p}`)
    const s = setup(folder)
    await s.files.initCacheDir()
    if (held) host.hold(held)
    await s.viewer.loadImageWithPriority(at)
    await flush()
    // Nothing is read ahead before the shown picture is on screen.
    expect(reads()).toEqual([`read ${at}`])
    await painted(s)
    return s
  }

  it('keeps the next and the previous photo decoded, and shows them without reading again', async () => {
    const s = await browsing('/p/2.jpg')
    expect(reads()).toEqual(['read /p/2.jpg', 'read /p/3.jpg', 'read /p/1.jpg'])
    expect(s.loader.readAheadPaths().sort()).toEqual(['/p/1.jpg', '/p/3.jpg'])
    const result = await s.viewer.loadImageWithPriority('/p/3.jpg')
    expect(result.shown).toBe(true)
    expect(await urlText(s.currentImageSrc.value)).toContain('bytes of /p/3.jpg')
    expect(s.exifData.value.Content.value).toContain('bytes of /p/3.jpg')
    expect(s.fileSize.value).toBe('bytes of /p/3.jpg'.length)
    expect(s.loader.loadedPath.value).toBe('/p/3.jpg')
    await painted(s)
    // 3 has no next; 2, just left, is its previous: nothing is read, 1 is let go.
    expect(reads()).toEqual(['read /p/2.jpg', 'read /p/3.jpg', 'read /p/1.jpg'])
    expect(s.loader.readAheadPaths()).toEqual(['/p/2.jpg'])
    expect(live.size).toBe(2)
  })

  it('drops every kept picture when another folder is listed, also one still on its way', async () => {
    const s = await browsing('/p/2.jpg', '/p/3.jpg')
    s.images.value = [{ name: '9.jpg', path: '/q/9.jpg' }]
    await flush()
    host.release('/p/3.jpg')
    await flush()
    expect(s.loader.readAheadPaths()).toEqual([])
    expect([...live.keys()]).toEqual([s.currentImageSrc.value])
  })

  it('keeps the neighbours still listed when the same folder is listed again', async () => {
    const s = await browsing('/p/2.jpg')
    s.images.value = folder.filter((p) => p !== '/p/1.jpg').map((path) => ({ name: path.slice(3), path }))
    await flush()
    expect(s.loader.readAheadPaths()).toEqual(['/p/3.jpg'])
  })

  it('never shows a neighbour under another name when moves overtake each other', async () => {
    const s = await browsing('/p/2.jpg', '/p/3.jpg')
    const toNext = s.viewer.loadImageWithPriority('/p/3.jpg') // waits for the read on its way
    const back = s.viewer.loadImageWithPriority('/p/1.jpg')
    host.release('/p/3.jpg')
    const [next, previous] = await Promise.all([toNext, back])
    expect(next.shown).toBe(false)
    expect(previous.shown).toBe(true)
    expect(s.loader.loadedPath.value).toBe('/p/1.jpg')
    expect(await urlText(s.currentImageSrc.value)).toContain('bytes of /p/1.jpg')
    expect(s.exifData.value.Content.value).toContain('bytes of /p/1.jpg')
    await flush()
    for (const url of live.keys()) expect(url === s.currentImageSrc.value || (await urlText(url))!.includes('/p/2.jpg')).toBe(true)
  })

  it('reads the shown photo again when it is loaded again, and forgets a neighbour that was edited', async () => {
    const s = await browsing('/p/2.jpg')
    host.put('/p/2.jpg', 'edited 2')
    await s.viewer.loadImage('/p/2.jpg')
    expect(await urlText(s.currentImageSrc.value)).toContain('edited 2')
    host.put('/p/3.jpg', 'edited 3')
    await s.thumbs.regenerateThumbnail('/p/3.jpg')
    expect(s.loader.readAheadPaths()).not.toContain('/p/3.jpg')
    await s.viewer.loadImage('/p/3.jpg')
    expect(await urlText(s.currentImageSrc.value)).toContain('edited 3')
  })

  it('reads a kept neighbour again when its file changed on disk since', async () => {
    const s = await browsing('/p/2.jpg')
    host.put('/p/3.jpg', 'a new photo under the old name')
    await s.viewer.loadImageWithPriority('/p/3.jpg')
    // Shown from the read-ahead at once, then read again once the check behind it answers.
    await flush()
    expect(await urlText(s.currentImageSrc.value)).toContain('a new photo under the old name')
    expect(s.exifData.value.Content.value).toContain('a new photo under the old name')
    expect(reads().filter((r) => r === 'read /p/3.jpg')).toHaveLength(2)
  })

  it('never puts a changed neighbour back once the user has moved on from it', async () => {
    const s = await browsing('/p/2.jpg')
    host.put('/p/3.jpg', 'a new photo under the old name')
    const first = s.viewer.loadImageWithPriority('/p/3.jpg')
    const second = s.viewer.loadImageWithPriority('/p/2.jpg')
    await Promise.all([first, second])
    await flush()
    expect(await urlText(s.currentImageSrc.value)).toContain('bytes of /p/2.jpg')
    expect(s.exifData.value.Content.value).toContain('bytes of /p/2.jpg')
  })

  it('reads the neighbours after a while when the stage never draws the shown picture', async () => {
    for (const p of folder) host.put(p, `bytes of ${p}`)
    const s = setup(folder)
    await s.files.initCacheDir()
    await s.viewer.loadImageWithPriority('/p/2.jpg')
    await flush()
    expect(reads()).toEqual(['read /p/2.jpg'])
    await elapse(READ_AHEAD_FALLBACK_MS + 50)
    await flush()
    expect(s.loader.readAheadPaths().sort()).toEqual(['/p/1.jpg', '/p/3.jpg'])
  })

  it('lets go at once of a neighbour the move left behind, before reading the new ones', async () => {
    const s = await browsing('/p/1.jpg')
    expect(s.loader.readAheadPaths()).toEqual(['/p/2.jpg'])
    s.images.value = [...folder, '/p/4.jpg'].map((path) => ({ name: path.slice(3), path }))
    host.put('/p/4.jpg', 'bytes of /p/4.jpg')
    await s.viewer.loadImageWithPriority('/p/2.jpg')
    await s.viewer.loadImageWithPriority('/p/3.jpg')
    // 1 is no neighbour of 3: let go although nothing of 3's neighbours is read yet.
    expect(s.loader.readAheadPaths()).toEqual(['/p/2.jpg'])
    expect(reads()).toEqual(['read /p/1.jpg', 'read /p/2.jpg', 'read /p/3.jpg'])
    await painted(s)
    expect(s.loader.readAheadPaths().sort()).toEqual(['/p/2.jpg', '/p/4.jpg'])
  })

  it('releases everything it kept when its scope ends', async () => {
    const s = await browsing('/p/2.jpg')
    expect(live.size).toBe(3)
    stops.pop()!()
    expect(live.size).toBe(0)
  })
})

describe('putting a decoded picture on screen', () => {
  function loaderWith(decode: (url: string) => Promise<{ size: { width: number; height: number }; holder: null } | null>) {
    const scope = effectScope()
    const sizes: unknown[] = []
    const files = scope.run(() => useCacheFiles())!
    const loader = scope.run(() =>
      useImageLoader({ files, kindOf: () => 'plain', decodePicture: decode, onNewPicture: (size) => sizes.push(size) }),
    )!
    stops.push(() => scope.stop())
    return { loader, sizes }
  }

  it('keeps the previous picture until the new one is decoded, and gives its size first', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/b.jpg', 'B')
    let finish: () => void = () => {}
    let holdNext = false
    const { loader, sizes } = loaderWith(async () => {
      if (holdNext) await new Promise<void>((r) => (finish = r))
      return { size: { width: 40, height: 30 }, holder: null }
    })
    await loader.loadImage('/p/a.jpg')
    const first = loader.currentImageSrc.value
    holdNext = true
    const next = loader.loadImage('/p/b.jpg')
    await flush()
    expect(loader.currentImageSrc.value).toBe(first)
    expect(loader.loadedPath.value).toBe('/p/a.jpg')
    finish()
    await next
    expect(await urlText(loader.currentImageSrc.value)).toContain('B')
    expect(loader.pictureSize.value).toEqual({ width: 40, height: 30 })
    expect(sizes).toEqual([{ width: 40, height: 30 }, { width: 40, height: 30 }])
  })

  it.each([
    ['an empty file', ''],
    ['bytes that are no picture', 'not a picture'],
  ])('shows the message, not a broken picture, for %s', async (_name, content) => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/bad.jpg', content)
    const { loader, sizes } = loaderWith(async (url) => ((await urlText(url))!.includes('A') ? { size: { width: 1, height: 1 }, holder: null } : null))
    await loader.loadImage('/p/a.jpg')
    await loader.loadImage('/p/bad.jpg')
    expect(loader.currentImageSrc.value).toBeNull()
    expect(loader.imageLoadError.value).toBe('imageLoadFailed')
    expect(loader.loadedPath.value).toBe('/p/bad.jpg')
    expect(sizes.at(-1)).toBeNull()
    expect(live.size).toBe(1) // the previous photo, kept for a move back
  })
})

describe('HEIC pictures made by the core', () => {
  it('shows the core rendition and converts nothing in the page', async () => {
    host.put('/p/h.heic', 'HEIC')
    host.services.set('image:rendition', ({ path }) => jpegBytes(`core jpeg of ${path}`).buffer)
    const s = setup(['/p/h.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/h.heic')
    expect(await urlText(s.currentImageSrc.value)).toContain('core jpeg of /p/h.heic')
    expect(heicState.conversions).toEqual([])
    expect(s.fileSize.value).toBe(4)
  })

  it.each([
    ['refused it for what it holds: the message, and nothing converted', 'Cannot decode /p/h.heic: Invalid input: No ftyp box', null],
    ['could not start its image library: the page converts it', 'The image library could not start', 'jpeg of HEIC'],
  ])('when the core %s', async (_name, refusal, shown) => {
    host.put('/p/h.heic', 'HEIC')
    host.services.set('image:rendition', () => {
      throw refusal
    })
    const s = setup(['/p/h.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/h.heic')
    await s.thumbs.loadThumbnails()
    if (shown) {
      expect(await urlText(s.currentImageSrc.value)).toContain(shown)
      expect(await urlText(s.thumbs.thumbnails.value['/p/h.heic'])).toMatch(/small.*jpeg of HEIC/s)
    } else {
      expect(s.currentImageSrc.value).toBeNull()
      expect(s.loader.imageLoadError.value).toBe('heicConversionFailed')
      expect(s.thumbs.thumbnails.value['/p/h.heic']).toBeUndefined()
    }
    expect(heicState.conversions).toEqual(shown ? ['HEIC'] : [])
  })

  it('gives an edit the picture of the HEIC file itself, whatever the stage shows', async () => {
    host.put('/p/a.jpg', 'A')
    host.put('/p/h.heic', 'HEIC')
    host.put('/p/bad.heic', 'BAD')
    host.services.set('image:rendition', ({ path }) => {
      if (path === '/p/bad.heic') throw `Cannot decode ${path}: Invalid input`
      return jpegBytes(`core jpeg of ${path}`).buffer
    })
    const s = setup(['/p/a.jpg', '/p/h.heic', '/p/bad.heic'])
    await s.files.initCacheDir()
    await s.viewer.loadImage('/p/a.jpg')
    expect(textOf(await s.loader.heicPicture('/p/h.heic'))).toContain('core jpeg of /p/h.heic')
    await expect(s.loader.heicPicture('/p/bad.heic')).rejects.toThrow('Cannot decode /p/bad.heic')
    expect(heicState.conversions).toEqual([])
  })
})

describe('a HEIC conversion that does not end', () => {
  // The core cannot start its image library: every HEIC file is converted by the page.
  const folder = ['/p/a.jpg', '/p/stuck.heic', '/p/good.heic', '/p/z.jpg']
  const content: Record<string, string> = { '/p/stuck.heic': 'STUCK', '/p/good.heic': 'GOOD' }
  const pictureOf = (path: string) => (content[path] ? `jpeg of ${content[path]}` : `bytes of ${path}`)

  async function stuckFolder() {
    for (const p of folder) host.put(p, content[p] ?? `bytes of ${p}`)
    host.services.set('image:rendition', () => {
      throw 'The image library could not start'
    })
    heicState.stuck.add('STUCK')
    const s = setup(folder)
    await s.files.initCacheDir()
    await s.viewer.loadImageWithPriority('/p/a.jpg')
    await painted(s)
    return s
  }

  /** What the stage shows: nothing, or a picture and the file it is shown as. */
  async function onStage(s: ReturnType<typeof setup>) {
    const src = s.loader.stageSrc.value
    return src === null ? null : { picture: await urlText(src), of: s.loader.loadedPath.value }
  }

  it('is abandoned after its limit, and the file shows the message; no other picture is shown meanwhile', async () => {
    const s = await stuckFolder()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    void s.viewer.loadImageWithPriority('/p/stuck.heic')
    await vi.advanceTimersByTimeAsync(HEIC_CONVERSION_LIMIT_MS - 100)
    expect(heicState.conversions).toEqual(['STUCK'])
    // While it converts: the file's own size, and no picture of another file.
    expect(s.loader.loadedPath.value).toBe('/p/stuck.heic')
    expect(s.fileSize.value).toBe(5)
    expect(s.loader.stageSrc.value).toBeNull()
    expect(s.loader.imageLoadError.value).toBeNull()
    await vi.advanceTimersByTimeAsync(100)
    expect(s.loader.loadedPath.value).toBe('/p/stuck.heic')
    expect(s.loader.stageSrc.value).toBeNull()
    expect(s.loader.imageLoadError.value).toBe('heicConversionFailed')
    expect(console.error).toHaveBeenCalledWith('Error converting HEIC:', expect.any(ConversionAbandoned))
  })

  it('keeps no later file waiting: each shows its own picture while it is stuck, a later HEIC converted at once', async () => {
    const s = await stuckFolder()
    void s.viewer.loadImageWithPriority('/p/stuck.heic')
    await flush()
    expect(heicState.conversions).toEqual(['STUCK'])
    for (const path of ['/p/z.jpg', '/p/good.heic']) {
      await s.viewer.loadImageWithPriority(path)
      expect(await onStage(s)).toEqual({ picture: expect.stringContaining(pictureOf(path)), of: path })
    }
    expect(heicState.conversions).toEqual(['STUCK', 'GOOD'])
  })

  it('stepping through the folder shows each file with its own picture or none, never the one before', async () => {
    const s = await stuckFolder()
    // The stuck file is a neighbour of the first: reading ahead does not convert it.
    expect(heicState.conversions).toEqual([])
    for (const path of folder.slice(1)) {
      s.viewer.stage.goToNext()
      await flush()
      await painted(s)
      const shown = await onStage(s)
      if (path === '/p/stuck.heic') expect(shown).toBeNull()
      else expect(shown).toEqual({ picture: expect.stringContaining(pictureOf(path)), of: path })
    }
  })

  it('lets no stale result reach the stage under another name', async () => {
    const s = await stuckFolder()
    void s.viewer.loadImageWithPriority('/p/stuck.heic')
    await flush()
    expect(await onStage(s)).toBeNull()
    await s.viewer.loadImageWithPriority('/p/z.jpg')
    // The conversion given up answers at last: its worker was ended, and nothing changes.
    answerStuck()
    await flush()
    expect(await onStage(s)).toEqual({ picture: expect.stringContaining('bytes of /p/z.jpg'), of: '/p/z.jpg' })
  })
})

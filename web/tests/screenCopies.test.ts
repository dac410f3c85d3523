// Photos shown from the core's screen copy: the copy at fit, the whole picture once the zoom goes
// past what the copy shows sharply or an edit mode opens, never another photo's picture, and
// nothing kept from a folder left.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { FakeHost, jpegBytes, resetHost, textOf } from './fakeHost'
import { trackObjectUrls } from './objectUrls'

vi.mock('../src/bridge', async () => (await import('./fakeHost')).fakeBridgeModule())
vi.mock('exifreader', () => ({
  default: { load: (buffer: ArrayBuffer) => ({ Content: { value: new TextDecoder().decode(buffer) } }) },
}))

import { useImageList } from '../src/composables/useImageList'
import { copyIsSharpEnough, EDIT_FIT_MARGIN, useViewer } from '../src/composables/useViewer'
import { REFIT_DELAY } from '../src/composables/useViewerStage'
import { naturalSizeOf } from '../src/composables/useEditModes'

/** Natural size of every photo of the fake disk: large ones get a copy, the small one does not. */
const NATURAL: Record<string, [number, number]> = {
  '/p/1.jpg': [4000, 3000],
  '/p/2.jpg': [6000, 4000],
  '/p/3.jpg': [3000, 4500],
  '/p/small.jpg': [900, 600],
  '/q/9.jpg': [5000, 5000],
  '/p/h.heic': [4000, 3000],
}

// Object URLs: which exist, and what each was made over.
const live = new Map<string, Blob>()
const urlText = async (url: string | null | undefined) =>
  url ? (live.has(url) ? textOf(new Uint8Array(await live.get(url)!.arrayBuffer())) : `revoked ${url}`) : null

function be32(...values: number[]): number[] {
  return values.flatMap((v) => [v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255])
}

/** The core's answer: the natural size, the copy's size, and the copy when it is worth it. */
function copyAnswer({ path, width, height }: { path: string; width: number; height: number }): ArrayBuffer {
  const [w, h] = NATURAL[path]
  const scale = Math.min(width / w, height / h)
  if (scale > 0.5) return new Uint8Array(be32(w, h, 0, 0)).buffer
  const cw = Math.round(w * scale)
  const ch = Math.round(h * scale)
  const jpeg = jpegBytes(`copy of ${path} ${cw}x${ch}`)
  return new Uint8Array([...be32(w, h, cw, ch), ...jpeg]).buffer
}

let host: FakeHost
const stops: (() => void)[] = []
const flush = async (rounds = 20) => {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0))
}

/** The viewer over the fake folder, on a stage filling a window of 1000 × 648 CSS pixels at the given ratio. */
async function browsing(paths: string[], ratio = 1, stageSize = { width: 1000, height: 648 }) {
  vi.stubGlobal('devicePixelRatio', ratio)
  vi.stubGlobal('innerWidth', 1000)
  vi.stubGlobal('innerHeight', 648)
  const scope = effectScope()
  const list = useImageList()
  list.images.value = paths.map((path) => ({ name: path.split('/').pop()!, path }))
  const { width, height } = stageSize
  const stage = { clientWidth: width, clientHeight: height, getBoundingClientRect: () => ({ left: 0, top: 0, width, height }) }
  const editing = ref(false)
  const layout = { showThumbnails: ref(true), thumbnailsHeight: ref(100), isResizingThumbnails: ref(false) }
  const viewer = scope.run(() =>
    useViewer({
      list,
      layout,
      imageWrapper: ref(stage as unknown as HTMLElement),
      thumbnailsBar: ref(null),
      editModeOpen: () => editing.value,
    }),
  )!
  stops.push(() => scope.stop())
  return { viewer, loader: viewer.loader, list, editing, stage }
}

/** What the stage does once the shown picture has loaded: it is fitted, then followed. */
async function pictureLoaded(s: Awaited<ReturnType<typeof browsing>>) {
  s.viewer.stage.handleImageLoad(new Event('load'))
  await new Promise((r) => setTimeout(r, 30))
  await flush()
}

const copyCalls = () => host.calls.filter((c) => c.name === 'image:screen_copy').map((c) => c.args)

beforeEach(() => {
  host = resetHost()
  for (const path of Object.keys(NATURAL)) host.put(path, `bytes of ${path}`)
  host.services.set('image:screen_copy', (args) => copyAnswer(args as { path: string; width: number; height: number }))
  trackObjectUrls(live)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  for (const stop of stops.splice(0)) stop()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('a copy sharp enough', () => {
  it.each([
    // copy width, natural width, zoom, device pixel ratio, sharp
    [800, 4000, 0.2, 1, true],
    [800, 4000, 0.2002, 1, true], // a pixel of rounding
    [800, 4000, 0.25, 1, false],
    [800, 4000, 0.2, 2, false],
    [1600, 4000, 0.2, 2, true],
    [800, 4000, 1, 1, false],
  ])('copy %i px for %i px at zoom %f, ratio %i: %s', (copy, natural, zoom, ratio, sharp) => {
    expect(copyIsSharpEnough(copy, natural, zoom, ratio)).toBe(sharp)
  })
})

describe('the size the edits map onto', () => {
  it('is the photo natural size carried by an element drawing its copy, else the element own', () => {
    const copy = document.createElement('img')
    copy.dataset.naturalWidth = '4000'
    copy.dataset.naturalHeight = '3000'
    expect(naturalSizeOf(copy, { width: 1, height: 1 })).toEqual({ width: 4000, height: 3000 })
    // Not loaded yet (no size of its own): the size the stage knows.
    expect(naturalSizeOf(document.createElement('img'), { width: 640, height: 480 })).toEqual({ width: 640, height: 480 })
  })
})

describe('showing a photo from its screen copy', () => {
  it('draws the copy at fit with the photo natural size, asking for the stage box in device pixels', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg'], 2)
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    expect(copyCalls()[0]).toEqual({ path: '/p/1.jpg', width: 2000, height: 1200 })
    expect(s.loader.pictureSize.value).toEqual({ width: 4000, height: 3000 })
    expect(s.viewer.imageSize.value).toEqual({ width: 4000, height: 3000 })
    expect(s.viewer.zoomPan.zoom.value).toBeCloseTo(0.2)
    expect(s.loader.stageSrc.value).toBe(s.loader.copySrc.value)
    expect(await urlText(s.loader.stageSrc.value)).toContain('copy of /p/1.jpg 1600x1200')
    // The picture itself stays at hand (edits and saving use it), undecoded.
    expect(await urlText(s.loader.currentImageSrc.value)).toBe('bytes of /p/1.jpg')
    expect(await s.loader.sampledPicture.value!.text()).toContain('copy of /p/1.jpg')
  })

  it('makes the neighbours copies again once the window has another size', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg', '/p/3.jpg'])
    await s.viewer.loadImageWithPriority('/p/2.jpg')
    await flush()
    await pictureLoaded(s)
    expect(copyCalls().map((c) => `${c.path} ${c.width}x${c.height}`).sort()).toEqual([
      '/p/1.jpg 1000x600', '/p/2.jpg 1000x600', '/p/3.jpg 1000x600',
    ])
    const stage = s.viewer.zoomPan.fittedStageSize()
    expect(stage).toEqual({ width: 1000, height: 648 })
    vi.stubGlobal('innerHeight', 448)
    Object.assign(s.stage, { clientWidth: 1000, clientHeight: 448 })
    window.dispatchEvent(new Event('resize'))
    await new Promise((r) => setTimeout(r, REFIT_DELAY.stageResized + 50))
    await flush()
    expect(copyCalls().slice(3).map((c) => `${c.path} ${c.width}x${c.height}`).sort()).toEqual([
      '/p/1.jpg 1000x400', '/p/3.jpg 1000x400',
    ])
    expect(s.loader.readAheadPaths().sort()).toEqual(['/p/1.jpg', '/p/3.jpg'])
    const held = await Promise.all([...live.keys()].map(urlText))
    expect(held.filter((text) => text!.includes('copy of') && !text!.includes('/p/2.jpg'))).toHaveLength(2)
  })

  it('draws a photo not clearly larger than the stage from its own bytes', async () => {
    const s = await browsing(['/p/small.jpg'])
    await s.viewer.loadImageWithPriority('/p/small.jpg')
    await flush()
    expect(copyCalls()).toHaveLength(1)
    expect(s.loader.copySrc.value).toBeNull()
    expect(s.loader.stageSrc.value).toBe(s.loader.currentImageSrc.value)
    expect(await urlText(s.loader.stageSrc.value)).toBe('bytes of /p/small.jpg')
  })

  it('draws a HEIC photo from the copy of its rendition, the rendition staying its picture', async () => {
    host.services.set('image:rendition', ({ path }) => jpegBytes(`rendition of ${path}`).buffer)
    const s = await browsing(['/p/h.heic'])
    await s.viewer.loadImageWithPriority('/p/h.heic')
    await flush()
    expect(await urlText(s.loader.stageSrc.value)).toContain('copy of /p/h.heic')
    expect(await urlText(s.loader.currentImageSrc.value)).toContain('rendition of /p/h.heic')
    expect(s.loader.pictureSize.value).toEqual({ width: 4000, height: 3000 })
  })

  it.each([
    ['its rendition is cached already', true],
    ['its rendition is made by this view', false],
  ])('draws a HEIC photo from its copy, asked for once, when %s', async (_, cached) => {
    // The core answers a HEIC's copy once its rendition exists: the copy asked for first waits
    // for the rendition made with it.
    let rendered: () => void = () => {}
    const made = cached ? Promise.resolve() : new Promise<void>((resolve) => (rendered = resolve))
    host.services.set('image:rendition', ({ path }) => {
      rendered()
      return jpegBytes(`rendition of ${path}`).buffer
    })
    host.services.set('image:screen_copy', async (args) => {
      await made
      return copyAnswer(args as { path: string; width: number; height: number })
    })
    const s = await browsing(['/p/h.heic'])
    await s.viewer.loadImageWithPriority('/p/h.heic')
    await flush()
    expect(copyCalls()).toHaveLength(1)
    expect(await urlText(s.loader.stageSrc.value)).toContain('copy of /p/h.heic')
    expect(await urlText(s.loader.currentImageSrc.value)).toContain('rendition of /p/h.heic')
    expect(s.loader.pictureSize.value).toEqual({ width: 4000, height: 3000 })
  })

  it('draws a HEIC photo from its rendition, without asking again, when the core refuses its copy', async () => {
    host.services.set('image:rendition', ({ path }) => jpegBytes(`rendition of ${path}`).buffer)
    host.services.set('image:screen_copy', () => {
      throw 'Cannot decode the picture'
    })
    const s = await browsing(['/p/h.heic'])
    await s.viewer.loadImageWithPriority('/p/h.heic')
    await flush()
    expect(copyCalls()).toHaveLength(1)
    expect(s.loader.copySrc.value).toBeNull()
    expect(await urlText(s.loader.stageSrc.value)).toContain('rendition of /p/h.heic')
  })

  it('draws the picture itself when the core cannot make a copy', async () => {
    host.services.set('image:screen_copy', () => {
      throw 'Cannot decode /p/1.jpg: broken'
    })
    const s = await browsing(['/p/1.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    expect(s.loader.copySrc.value).toBeNull()
    expect(await urlText(s.loader.stageSrc.value)).toBe('bytes of /p/1.jpg')
  })

  it('takes the whole picture once the zoom goes past what the copy shows, and keeps it', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    const copy = s.loader.copySrc.value
    await pictureLoaded(s)
    expect(s.loader.stageSrc.value).toBe(copy)
    s.viewer.zoomPan.zoomIn()
    await nextTick()
    expect(s.loader.stageSrc.value).toBe(s.loader.currentImageSrc.value)
    expect(await urlText(s.loader.stageSrc.value)).toBe('bytes of /p/1.jpg')
    expect(live.has(copy!)).toBe(true) // drawn under the picture until it is decoded
    s.viewer.zoomPan.zoomOut()
    await nextTick()
    expect(s.loader.stageSrc.value).toBe(s.loader.currentImageSrc.value)
    expect(s.viewer.imageSize.value).toEqual({ width: 4000, height: 3000 })
  })

  it('keeps the copy while the new picture is not fitted yet (its zoom is not the one shown)', async () => {
    const s = await browsing(['/p/1.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    s.viewer.zoomPan.resetView() // zoom 1, as before the stage fits a picture
    await nextTick()
    expect(s.loader.stageSrc.value).toBe(s.loader.copySrc.value)
    await pictureLoaded(s)
    expect(s.viewer.zoomPan.zoom.value).toBeCloseTo(0.2)
    expect(s.loader.stageSrc.value).toBe(s.loader.copySrc.value)
  })

  it('gives an edit mode the whole picture', async () => {
    const s = await browsing(['/p/1.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    expect(s.loader.stageSrc.value).toBe(s.loader.copySrc.value)
    s.editing.value = true
    await nextTick()
    expect(await urlText(s.loader.stageSrc.value)).toBe('bytes of /p/1.jpg')
  })

  it('fits the picture to what the bar of an edit mode leaves of the stage, and back when the mode ends', async () => {
    const s = await browsing(['/p/1.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    await pictureLoaded(s)
    expect(s.viewer.zoomPan.zoom.value).toBeCloseTo(0.2)
    const barTakes = async (height: number) => {
      s.stage.clientHeight = 648 - height
      window.dispatchEvent(new Event('resize'))
      await new Promise((r) => setTimeout(r, REFIT_DELAY.stageResized + 20))
    }
    s.editing.value = true
    await barTakes(108)
    expect(s.viewer.zoomPan.zoom.value).toBeCloseTo((648 - 108 - 48 - 2 * EDIT_FIT_MARGIN) / 3000)
    s.editing.value = false
    await barTakes(0)
    expect(s.viewer.zoomPan.zoom.value).toBeCloseTo(0.2)
  })

  it('draws the picture itself when the copy cannot be drawn', async () => {
    const s = await browsing(['/p/1.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    s.loader.pictureFailed(s.loader.copySrc.value!)
    expect(await urlText(s.loader.stageSrc.value)).toBe('bytes of /p/1.jpg')
    expect(s.loader.imageLoadError.value).toBeNull()
  })

  it('starts the next photo from its copy again, and keeps the neighbours as copies', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg', '/p/3.jpg'])
    await s.viewer.loadImageWithPriority('/p/2.jpg')
    await flush()
    await pictureLoaded(s)
    s.viewer.zoomPan.zoomIn()
    await nextTick()
    expect(s.loader.stageSrc.value).toBe(s.loader.currentImageSrc.value)
    await nextTick()
    expect(s.loader.readAheadPaths().sort()).toEqual(['/p/1.jpg', '/p/3.jpg'])
    await s.viewer.loadImageWithPriority('/p/3.jpg')
    await nextTick()
    expect(await urlText(s.loader.stageSrc.value)).toContain('copy of /p/3.jpg')
    expect(s.loader.pictureSize.value).toEqual({ width: 3000, height: 4500 })
    expect(s.viewer.imageSize.value).toEqual({ width: 3000, height: 4500 })
  })

  it('never draws another photo when moves overtake each other', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg', '/p/3.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    host.hold('/p/3.jpg')
    const far = s.viewer.loadImageWithPriority('/p/3.jpg')
    const near = s.viewer.loadImageWithPriority('/p/2.jpg')
    host.release('/p/3.jpg')
    const [first, second] = await Promise.all([far, near])
    expect(first.shown).toBe(false)
    expect(second.shown).toBe(true)
    expect(await urlText(s.loader.stageSrc.value)).toContain('copy of /p/2.jpg')
    expect(await urlText(s.loader.currentImageSrc.value)).toBe('bytes of /p/2.jpg')
    expect(s.loader.pictureSize.value).toEqual({ width: 6000, height: 4000 })
    // The decoded element handed to the stage draws that same copy.
    expect(s.loader.stagePicture.value?.getAttribute('src')).toBe(s.loader.stageSrc.value)
  })

  it('hands the stage the decoded copy, and nothing once the whole picture is wanted', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg'])
    await s.viewer.loadImageWithPriority('/p/1.jpg')
    await flush()
    const copy = s.loader.stagePicture.value
    expect(copy?.getAttribute('src')).toBe(s.loader.copySrc.value)
    await pictureLoaded(s)
    // The next photo, read ahead: its own decoded copy.
    await s.viewer.loadImageWithPriority('/p/2.jpg')
    expect(s.loader.stagePicture.value).not.toBe(copy)
    expect(await urlText(s.loader.stagePicture.value!.getAttribute('src'))).toContain('copy of /p/2.jpg')
    // The whole picture is loaded by the stage itself.
    s.loader.showFullPicture()
    expect(s.loader.stagePicture.value).toBeNull()
    expect(s.loader.stageSrc.value).toBe(s.loader.currentImageSrc.value)
    s.loader.clearCurrentImage()
    expect(s.loader.stagePicture.value).toBeNull()
  })

  it('lets go of every copy of a folder left', async () => {
    const s = await browsing(['/p/1.jpg', '/p/2.jpg', '/p/3.jpg'])
    await s.viewer.loadImageWithPriority('/p/2.jpg')
    await flush()
    await pictureLoaded(s)
    expect(s.loader.readAheadPaths()).toHaveLength(2)
    s.list.images.value = [{ name: '9.jpg', path: '/q/9.jpg' }]
    await flush()
    await s.viewer.loadImageWithPriority('/q/9.jpg')
    await flush()
    expect(s.loader.readAheadPaths()).toEqual([])
    const held = await Promise.all([...live.keys()].map(urlText))
    expect(held.filter((text) => !text!.includes('/q/9.jpg'))).toEqual([])
  })
})

// A page around useImageEditing: a list of images (with a filter that can hide some), a loader
// that shows a file's current text, thumbnails, and the history store. The core is the fake of
// fakeEditCore, reached through the module stand-ins of editMocks.
import { computed, ref, type Ref } from 'vue'
import { afterEach, beforeEach, vi } from 'vitest'
import { translate } from '../../src/composables/useLocale'
import { useEditHistory } from '../../src/composables/useEditHistory'
import { useImageEditing } from '../../src/composables/useImageEditing'
import type { ImageItem } from '../../src/lib/folderPaths'
import type { PreviewRenderer } from '../../src/lib/previewRenderer'
import { createFakeEditCore } from './fakeEditCore'
import { editState, resetEditState, type EditState } from './editMocks'

export const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1)
const isHeic = (path: string) => /\.hei[cf]$/i.test(path)

export interface PageOverrides {
  imageSize?: Ref<{ width: number; height: number }>
  zoom?: Ref<number>
  mainImageRef?: Ref<HTMLImageElement | null>
  createRenderer?: () => PreviewRenderer
}

export function createEditingPage(state: EditState, paths: string[], overrides: PageOverrides = {}) {
  const core = createFakeEditCore()
  state.core = core
  for (const path of paths) core.files.set(path, baseName(path))

  const images = ref<ImageItem[]>(paths.map((path) => ({ name: baseName(path), path })))
  const hidden = ref(new Set<string>())
  const filteredImages = computed(() => images.value.filter((item) => !hidden.value.has(item.path)))
  const currentIndex = ref(0)
  const currentImage = computed(() => filteredImages.value[currentIndex.value] ?? null)
  const currentImageSrc = ref<string | null>(null)
  const thumbnails = ref<Record<string, string>>({})
  /** Object URL → the text it shows. */
  const urls = new Map<string, string>()
  const loads: string[] = []
  const thumbs: string[] = []
  const toasts: string[] = []
  const alerts: string[] = []
  let counter = 0

  async function loadImage(path: string) {
    loads.push(path)
    const text = core.files.get(path)
    if (text === undefined) return
    const url = `blob:picture-${++counter}`
    // A HEIC picture is shown through its JPEG rendition.
    urls.set(url, isHeic(path) ? `jpeg<${text}>` : text)
    currentImageSrc.value = url
  }

  async function regenerateThumbnail(path: string) {
    thumbs.push(path)
    thumbnails.value[path] = `thumb:${core.files.get(path)}`
  }

  function forgetThumbnails(paths: readonly string[]) {
    for (const path of paths) {
      const url = thumbnails.value[path]
      if (url === undefined) continue
      URL.revokeObjectURL(url)
      delete thumbnails.value[path]
    }
  }

  vi.stubGlobal('fetch', async (url: string) => ({
    arrayBuffer: async () => new TextEncoder().encode(urls.get(url) ?? '').buffer,
  }))
  vi.stubGlobal('alert', (text: string) => alerts.push(text))
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})

  const history = useEditHistory()
  const skipDeleteConfirmation = ref(false)
  let clock = 1_700_000_000_000
  const editing = useImageEditing({
    list: { images, filteredImages, currentIndex, currentImage },
    viewer: {
      imageSize: overrides.imageSize ?? ref({ width: 100, height: 80 }),
      loadImage,
      loader: {
        currentImageSrc,
        // A HEIC file's own decode: the JPEG of its current content.
        heicPicture: async (path) => {
          const text = core.files.get(path)
          if (text === undefined) throw new Error(`cannot read ${path}`)
          return new TextEncoder().encode(`jpeg<${text}>`)
        },
      },
      thumbnails: { thumbnails, regenerateThumbnail, forgetThumbnails },
      zoomPan: { zoom: overrides.zoom ?? ref(1) },
    },
    history,
    mainImageRef: overrides.mainImageRef ?? ref(null),
    createRenderer: overrides.createRenderer,
    t: (key, params) => translate('en', key, params),
    skipDeleteConfirmation,
    showToast: (text) => toasts.push(text),
    now: () => (clock += 7),
  })

  /** The text the viewer shows now. */
  const shownText = () => (currentImageSrc.value ? urls.get(currentImageSrc.value) ?? null : null)

  return {
    core,
    images,
    hidden,
    filteredImages,
    currentIndex,
    currentImage,
    currentImageSrc,
    thumbnails,
    loads,
    thumbs,
    toasts,
    alerts,
    history,
    editing,
    skipDeleteConfirmation,
    shownText,
    loadImage,
    async start() {
      await editing.initUndoCacheDir()
      if (paths.length > 0) await loadImage(paths[0])
    },
  }
}

/** Lets the promises queued so far settle. */
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

/**
 * The set-up every test file of the editing page shares: each test starts from a fresh core
 * state (then `reset`, for a file's own stand-ins), with console errors caught instead of
 * printed, and the stubbed globals and spies undone after it.
 */
export function useEditingPageLifecycle(reset?: () => void) {
  beforeEach(() => {
    resetEditState()
    reset?.()
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
  })
}

/** An editing page over `paths` whose undo folder is ready and whose first picture is shown. */
export async function startEditingPage(paths = ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'], overrides: PageOverrides = {}) {
  const page = createEditingPage(editState, paths, overrides)
  await page.start()
  return page
}

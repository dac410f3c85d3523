// The interactive crop, adjust and filter modes: the crop box and its drags, the sliders' values,
// and the previews. At most one mode is on. Apply leaves the mode first and then hands the values
// to the edit operations, which change the file; the previews never touch it.
//
// Previews are computed from the shown picture's pixels, taken once at entry at the resolution the
// picture is shown at (never above its own), in a worker when one can run; one preview is computed
// at a time and only the latest values wait. They are drawn over the picture (`previewFrame`), so
// the shown picture itself, and with it the source a HEIC edit reads, stays as it was.
import { computed, getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'
import {
  drawSelection,
  fitSelectionToRatio,
  initialSelection,
  moveSelection,
  rescaleSelection,
  resizeSelection,
  resolveRatio,
  selectionToImageRect,
  type CropHandle,
  type CropRatio,
  type Selection,
  type Size,
} from '../lib/cropGeometry'
import { readImagePixels } from '../lib/imagePixels'
import { createLatestRunner } from '../lib/latestRunner'
import {
  previewDimensions,
  type AdjustValues,
  type FilterType,
  type PixelFrame,
  type PreviewParams,
} from '../lib/pixelPreview'
import { createPreviewRenderer, type PreviewRenderer } from '../lib/previewRenderer'
import { pixelRatio } from '../lib/pixelRatio'

/** Largest preview, in pixels: beyond it a preview is computed smaller and drawn enlarged. */
export const MAX_PREVIEW_PIXELS = 2_500_000
/** The base pixels are taken again when the picture is shown this much larger than they are. */
const RETAKE_FACTOR = 1.25

export interface EditModesOptions {
  currentImage: Ref<{ path: string } | null>
  imageSize: Ref<Size>
  zoom: Ref<number>
  mainImageRef: Ref<HTMLImageElement | null | undefined>
  performCrop: (x: number, y: number, width: number, height: number) => Promise<void>
  performAdjust: (brightness: number, contrast: number, saturation: number) => Promise<void>
  performFilter: (filterType: FilterType, intensity: number) => Promise<void>
  /** Where previews are computed; a worker-backed renderer unless given. */
  createRenderer?: () => PreviewRenderer
}

interface DragStart {
  clientX: number
  clientY: number
  selection: Selection
}

/**
 * The natural size of the picture an element draws: the one it carries when it draws a screen
 * copy of the picture, else its own (the fallback before it has loaded).
 */
export function naturalSizeOf(img: HTMLImageElement, fallback: Size): Size {
  const width = Number(img.dataset.naturalWidth)
  const height = Number(img.dataset.naturalHeight)
  if (width > 0 && height > 0) return { width, height }
  return { width: img.naturalWidth || fallback.width, height: img.naturalHeight || fallback.height }
}

export function useEditModes(options: EditModesOptions) {
  const { currentImage, imageSize, zoom, mainImageRef } = options

  const cropMode = ref(false)
  const adjustMode = ref(false)
  const filterMode = ref(false)
  const anyModeActive = computed(() => cropMode.value || adjustMode.value || filterMode.value)

  const displayWidth = () => imageSize.value.width * zoom.value
  const displayHeight = () => imageSize.value.height * zoom.value

  // ---- crop --------------------------------------------------------------------------------------
  const cropSelection = ref<Selection>({ x: 0, y: 0, width: 0, height: 0 })
  const cropRatio = ref<CropRatio>(null)
  const activeHandle = ref<CropHandle | null>(null)
  const isDrawing = ref(false)
  let dragStart: DragStart | null = null

  const canEnter = () => currentImage.value !== null && !!mainImageRef.value && !anyModeActive.value

  function enterCropMode(): void {
    if (!canEnter()) return
    cropMode.value = true
    cropRatio.value = null
    cropSelection.value = initialSelection(displayWidth(), displayHeight())
  }

  function exitCropMode(): void {
    cropMode.value = false
    endDrag()
  }

  const ratioNumber = (): number | null =>
    cropRatio.value === null ? null : resolveRatio(cropRatio.value, imageSize.value)

  function setCropRatio(ratio: CropRatio): void {
    cropRatio.value = ratio
    const R = ratioNumber()
    if (R === null) return
    cropSelection.value = fitSelectionToRatio(cropSelection.value, R, displayWidth(), displayHeight())
  }

  function beginDrag(event: MouseEvent) {
    event.preventDefault()
    event.stopPropagation()
    dragStart = { clientX: event.clientX, clientY: event.clientY, selection: { ...cropSelection.value } }
    document.addEventListener('mousemove', handleCropMouseMove)
    document.addEventListener('mouseup', handleCropMouseUp)
  }

  function handleCropMouseDown(event: MouseEvent, handle: CropHandle): void {
    activeHandle.value = handle
    beginDrag(event)
  }

  function handleCropDrawStart(event: MouseEvent): void {
    const img = mainImageRef.value
    if (!img) return
    const box = img.getBoundingClientRect()
    const W = displayWidth()
    const H = displayHeight()
    const x = Math.min(Math.max(event.clientX - box.left, 0), W)
    const y = Math.min(Math.max(event.clientY - box.top, 0), H)
    isDrawing.value = true
    cropSelection.value = { x, y, width: 0, height: 0 }
    beginDrag(event)
  }

  function handleCropMouseMove(event: MouseEvent): void {
    if (!dragStart) return
    const dx = event.clientX - dragStart.clientX
    const dy = event.clientY - dragStart.clientY
    const s = dragStart.selection
    const W = displayWidth()
    const H = displayHeight()
    const handle = activeHandle.value
    if (isDrawing.value) cropSelection.value = drawSelection(s, dx, dy, ratioNumber(), W, H)
    else if (handle === 'move') cropSelection.value = moveSelection(s, dx, dy, W, H)
    else if (handle) cropSelection.value = resizeSelection(handle, s, dx, dy, ratioNumber(), W, H)
  }

  function endDrag() {
    activeHandle.value = null
    isDrawing.value = false
    dragStart = null
    document.removeEventListener('mousemove', handleCropMouseMove)
    document.removeEventListener('mouseup', handleCropMouseUp)
  }

  function handleCropMouseUp(): void {
    endDrag()
  }

  // The picture shown at another size (the stage fitted again to what the bar leaves, a zoom):
  // the box stays on the same part of the picture, and a drag under way goes on from there.
  watch(
    () => [displayWidth(), displayHeight()] as const,
    ([W, H], [W0, H0]) => {
      if (!cropMode.value || !(W0 > 0 && H0 > 0 && W > 0 && H > 0)) return
      cropSelection.value = rescaleSelection(cropSelection.value, W0, H0, W, H)
      if (dragStart) dragStart.selection = rescaleSelection(dragStart.selection, W0, H0, W, H)
    },
  )

  async function applyCrop(): Promise<void> {
    const img = mainImageRef.value
    if (!currentImage.value || !img) return
    const natural = naturalSizeOf(img, imageSize.value)
    const rect = selectionToImageRect(cropSelection.value, natural, displayWidth(), displayHeight())
    if (!rect) return
    exitCropMode()
    await options.performCrop(rect.x, rect.y, rect.width, rect.height)
  }

  // ---- previews ----------------------------------------------------------------------------------
  const previewFrame = shallowRef<PixelFrame | null>(null)
  let renderer: PreviewRenderer | null = null
  let base: { frame: PixelFrame; natural: Size } | null = null
  let lastParams: PreviewParams | null = null

  const previewing = () => adjustMode.value || filterMode.value

  const runner = createLatestRunner<PreviewParams, PixelFrame>(
    (params) => renderer!.render(params),
    (frame) => {
      if (previewing()) previewFrame.value = frame
    },
    (error) => console.error('Error computing preview:', error),
  )

  /** Takes the shown picture's pixels at the size it is shown at; false when they cannot be read. */
  function takeBase(): boolean {
    const img = mainImageRef.value
    if (!img) return false
    const natural = naturalSizeOf(img, imageSize.value)
    if (natural.width <= 0 || natural.height <= 0) return false
    const size = previewDimensions(natural, displayWidth(), pixelRatio(), MAX_PREVIEW_PIXELS)
    const frame = readImagePixels(img, size.width, size.height)
    if (!frame) return false
    base = { frame, natural }
    renderer ??= (options.createRenderer ?? createPreviewRenderer)()
    renderer.setBase(frame, size.scale)
    return true
  }

  function requestPreview(params: PreviewParams) {
    if (!base) return
    lastParams = params
    runner.request(params)
  }

  function startPreviewMode(mode: Ref<boolean>): void {
    mode.value = true
    if (!takeBase()) console.error('Error reading the picture for the preview')
  }

  function endPreviewMode(mode: Ref<boolean>) {
    mode.value = false
    runner.cancel()
    previewFrame.value = null
    base = null
    lastParams = null
  }

  // Zooming in far past the base pixels: take them again at the new size and show the last values.
  watch(
    () => displayWidth(),
    (shown) => {
      if (!previewing() || !base) return
      const wanted = previewDimensions(base.natural, shown, pixelRatio(), MAX_PREVIEW_PIXELS)
      if (wanted.width < base.frame.width * RETAKE_FACTOR) return
      if (takeBase() && lastParams) requestPreview(lastParams)
    },
  )

  // ---- adjust ------------------------------------------------------------------------------------
  const adjustValues = ref<AdjustValues>({ brightness: 0, contrast: 0, saturation: 0 })

  function enterAdjustMode(): void {
    if (!canEnter()) return
    adjustValues.value = { brightness: 0, contrast: 0, saturation: 0 }
    startPreviewMode(adjustMode)
  }

  function exitAdjustMode(): void {
    endPreviewMode(adjustMode)
  }

  function updateAdjustPreview(): void {
    requestPreview({ kind: 'adjust', ...adjustValues.value })
  }

  /** One slider moved: its value, then a new preview. */
  function adjustInput(name: keyof AdjustValues, value: number): void {
    adjustValues.value = { ...adjustValues.value, [name]: value }
    updateAdjustPreview()
  }

  function resetAdjustments(): void {
    adjustValues.value = { brightness: 0, contrast: 0, saturation: 0 }
    updateAdjustPreview()
  }

  async function applyAdjust(): Promise<void> {
    const { brightness, contrast, saturation } = adjustValues.value
    exitAdjustMode()
    if (brightness === 0 && contrast === 0 && saturation === 0) return
    await options.performAdjust(brightness, contrast, saturation)
  }

  // ---- filter ------------------------------------------------------------------------------------
  const filterType = ref<FilterType>('grayscale')
  const filterIntensity = ref(100)

  function enterFilterMode(): void {
    if (!canEnter()) return
    filterType.value = 'grayscale'
    filterIntensity.value = 100
    startPreviewMode(filterMode)
    updateFilterPreview()
  }

  function exitFilterMode(): void {
    endPreviewMode(filterMode)
  }

  function updateFilterPreview(): void {
    requestPreview({ kind: 'filter', filterType: filterType.value, intensity: filterIntensity.value })
  }

  function chooseFilter(type: FilterType): void {
    filterType.value = type
    updateFilterPreview()
  }

  function setFilterIntensity(value: number): void {
    filterIntensity.value = value
    updateFilterPreview()
  }

  function resetFilter(): void {
    filterIntensity.value = 100
    updateFilterPreview()
  }

  async function applyFilter(): Promise<void> {
    const type = filterType.value
    const intensity = filterIntensity.value
    exitFilterMode()
    await options.performFilter(type, intensity)
  }

  // ---- the modes as a whole ----------------------------------------------------------------------

  /** Leaves whichever mode is on without applying it. */
  function leaveModes(): void {
    if (cropMode.value) exitCropMode()
    if (adjustMode.value) exitAdjustMode()
    if (filterMode.value) exitFilterMode()
  }

  /** The bar's reset: back to the neutral values of the adjust or filter mode on. */
  function resetActiveMode(): void {
    if (adjustMode.value) resetAdjustments()
    else if (filterMode.value) resetFilter()
  }

  /** Applies whichever mode is on (the Enter key). */
  async function applyActiveMode(): Promise<void> {
    if (cropMode.value) await applyCrop()
    else if (adjustMode.value) await applyAdjust()
    else if (filterMode.value) await applyFilter()
  }

  // A mode belongs to the picture it was entered on: another current image leaves it.
  watch(
    () => currentImage.value?.path,
    (path, before) => {
      if (path !== before) leaveModes()
    },
  )

  function dispose() {
    leaveModes()
    renderer?.dispose()
    renderer = null
  }
  if (getCurrentScope()) onScopeDispose(dispose)

  return {
    anyModeActive,
    leaveModes,
    applyActiveMode,
    resetActiveMode,
    previewFrame,
    // crop
    cropMode,
    cropSelection,
    cropRatio,
    activeHandle,
    isDrawing,
    enterCropMode,
    exitCropMode,
    setCropRatio,
    handleCropMouseDown,
    handleCropDrawStart,
    handleCropMouseMove,
    handleCropMouseUp,
    applyCrop,
    // adjust
    adjustMode,
    adjustValues,
    enterAdjustMode,
    exitAdjustMode,
    updateAdjustPreview,
    adjustInput,
    resetAdjustments,
    applyAdjust,
    // filter
    filterMode,
    filterType,
    filterIntensity,
    enterFilterMode,
    exitFilterMode,
    updateFilterPreview,
    chooseFilter,
    setFilterIntensity,
    resetFilter,
    applyFilter,
    /** Resolves once no preview is being computed. */
    previewSettled: () => runner.settled(),
    dispose,
  }
}

export type EditModes = ReturnType<typeof useEditModes>

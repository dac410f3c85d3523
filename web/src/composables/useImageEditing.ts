// Every change the page makes to an image file: quarter turns, flips, crop, adjustments and
// filters (through the core, in place or, for a HEIC picture, into a JPEG beside it), metadata edit
// and strip, printing, the move to the Trash with its dialog, and what makes the changes
// reversible: copies in the undo folder, the history of useEditHistory, undo, redo and restore
// original. The interactive modes come from useEditModes.
//
// A change that fails tells the user why and removes the undo copy it took; a file found gone from
// the disk leaves the list; an undo whose copy has gone leaves the history.
//
// Operations run one at a time, in the order they were started: each waits for the one before to
// finish, so two quick turns take two copies of two different states. Each acts on the image that
// was current when it was started (or, for undo and redo, on the entry's own file), never on
// whatever happens to be current when its turn comes.
import { computed, nextTick, ref, shallowRef, type Ref } from 'vue'
import * as core from '../bridge/commands'
import { ask, exists, mkdir, remove, standardFolder } from '../bridge/services'
import type { MessageKey } from '../i18n'
import type { Selection, Size } from '../lib/cropGeometry'
import type { FilterType } from '../lib/pixelPreview'
import type { PreviewRenderer } from '../lib/previewRenderer'
import { createSerialQueue } from '../lib/serialQueue'
import { createCopyNamer } from '../lib/undoCopyNames'
import type { ImageItem } from '../lib/folderPaths'
import { imageKind } from '../lib/imageNames'
import type { EditHistoryEntry } from './useEditHistory'
import { useEditModes } from './useEditModes'

/** Below the user's cache folder. */
export const UNDO_FOLDER = '/com.yarvo.viewer/undo-cache'
/** Copies older than this are pruned at start-up. */
export const UNDO_MAX_AGE_HOURS = 24

export interface ImageEditingOptions {
  /** The image at `currentIndex` in `filteredImages`, or null. */
  currentImage: Ref<ImageItem | null>
  /** Object URL of the shown picture. */
  currentImageSrc: Ref<string | null>
  /** A HEIC file's own picture as JPEG bytes, made from that file: what a HEIC variant edits. */
  heicPicture: (path: string) => Promise<Uint8Array>
  /** The unfiltered list. */
  images: Ref<ImageItem[]>
  /** The shown list. */
  filteredImages: Ref<readonly ImageItem[]>
  /** A position in `filteredImages`. */
  currentIndex: Ref<number>
  loadImage: (path: string) => Promise<void>
  regenerateThumbnail: (path: string) => Promise<void>
  thumbnails: Ref<Record<string, string>>
  imageSize: Ref<Size>
  zoom: Ref<number>
  mainImageRef: Ref<HTMLImageElement | null | undefined>
  t(key: MessageKey, params?: Record<string, string | number>): string
  skipDeleteConfirmation: Ref<boolean>
  // The history store's operations.
  pushAction: (entry: EditHistoryEntry) => void
  popUndo: () => EditHistoryEntry | null
  popRedo: () => EditHistoryEntry | null
  clearForImage: (path: string) => void
  returnUndo: (entry: EditHistoryEntry) => void
  returnRedo: (entry: EditHistoryEntry) => void
  dropEntry: (entry: EditHistoryEntry) => void
  renameImage: (from: string, to: string) => void
  /** A short notice to the user. */
  showToast: (text: string) => void
  /** The metadata form's switch, when another feature shares it (the viewer leaves it on every move). */
  exifEditMode?: Ref<boolean>
  /** Whether a file belongs in the open list (an undone delete goes back into it); yes unless given. */
  belongsToList?: (path: string) => boolean
  createRenderer?: () => PreviewRenderer
  now?: () => number
}

type PixelOp =
  | { type: 'rotate'; degrees: number }
  | { type: 'flip'; direction: core.FlipDirection }
  | { type: 'crop'; rect: Selection }
  | { type: 'adjust'; values: core.Adjustments }
  | { type: 'filter'; filterType: FilterType; intensity: number }

/** Console texts: the core answered a failure / the request itself failed. */
const OP_TEXTS: Record<PixelOp['type'], { error: string; failure: string }> = {
  rotate: { error: 'Rotation error:', failure: 'Error rotating image:' },
  flip: { error: 'Flip error:', failure: 'Error flipping image:' },
  crop: { error: 'Crop error:', failure: 'Error cropping image:' },
  adjust: { error: 'Adjust error:', failure: 'Error adjusting image:' },
  filter: { error: 'Filter error:', failure: 'Error filtering image:' },
}

function sendInPlace(op: PixelOp, path: string): Promise<core.RotateResult> {
  switch (op.type) {
    case 'rotate':
      return core.rotateImage(path, op.degrees)
    case 'flip':
      return core.flipImage(path, op.direction)
    case 'crop':
      return core.cropImage(path, op.rect)
    case 'adjust':
      return core.adjustImage(path, op.values)
    case 'filter':
      return core.filterImage(path, op.filterType, op.intensity)
  }
}

function sendHeic(op: PixelOp, path: string, jpegData: Uint8Array): Promise<core.RotateResult> {
  switch (op.type) {
    case 'rotate':
      return core.rotateHeicToJpeg(path, op.degrees, jpegData)
    case 'flip':
      return core.flipHeicToJpeg(path, op.direction, jpegData)
    case 'crop':
      return core.cropHeicToJpeg(path, op.rect, jpegData)
    case 'adjust':
      return core.adjustHeicToJpeg(path, op.values, jpegData)
    case 'filter':
      return core.filterHeicToJpeg(path, op.filterType, op.intensity, jpegData)
  }
}

/** The entry's data field for an operation. */
function entryData(op: PixelOp): Partial<EditHistoryEntry> {
  switch (op.type) {
    case 'rotate':
      return { degrees: op.degrees }
    case 'flip':
      return { direction: op.direction }
    case 'crop':
      return { cropData: { ...op.rect } }
    case 'adjust':
      return { adjustData: { ...op.values } }
    case 'filter':
      return { filterData: { filterType: op.filterType, intensity: op.intensity } }
  }
}

/** The operation an entry recorded, or null when the entry lacks its data. */
function entryOp(entry: EditHistoryEntry): PixelOp | null {
  switch (entry.type) {
    case 'rotate':
      return entry.degrees === undefined ? null : { type: 'rotate', degrees: entry.degrees }
    case 'flip':
      return entry.direction === undefined ? null : { type: 'flip', direction: entry.direction }
    case 'crop':
      return entry.cropData ? { type: 'crop', rect: { ...entry.cropData } } : null
    case 'adjust':
      return entry.adjustData ? { type: 'adjust', values: { ...entry.adjustData } } : null
    case 'filter':
      return entry.filterData ? { type: 'filter', ...entry.filterData } : null
    default:
      return null
  }
}

const isHeicPath = (path: string) => imageKind(path) === 'heic'

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1)

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

function alertUser(text: string) {
  if (typeof window !== 'undefined' && typeof window.alert === 'function') window.alert(text)
}

export function useImageEditing(options: ImageEditingOptions) {
  const { currentImage, currentImageSrc, images, filteredImages, currentIndex, t } = options
  const queue = createSerialQueue()
  const namer = createCopyNamer(options.now)
  let undoFolder: string | null = null

  const originalBackups = shallowRef<Map<string, string>>(new Map())
  const hasOriginalBackup = computed(
    () => currentImage.value !== null && originalBackups.value.has(currentImage.value.path),
  )
  const exifEditMode = options.exifEditMode ?? ref(false)
  const showConfirmDelete = ref(false)
  const confirmDeleteFocusIndex = ref(1)
  const confirmDeleteBtns = ref<(HTMLElement | null)[]>([])
  /** The image the delete dialog was opened for: its Delete acts on it, whatever is current by then. */
  const deleteTarget = shallowRef<ImageItem | null>(null)
  const deleteTargetName = computed(() => deleteTarget.value?.name ?? '')
  /** The restore-original question is open. */
  const confirmingRestore = ref(false)

  const modes = useEditModes({
    currentImage,
    imageSize: options.imageSize,
    zoom: options.zoom,
    mainImageRef: options.mainImageRef,
    createRenderer: options.createRenderer,
    performCrop: (x, y, width, height) => performCrop(x, y, width, height),
    performAdjust: (brightness, contrast, saturation) => performAdjust(brightness, contrast, saturation),
    performFilter: (filterType, intensity) => performFilter(filterType, intensity),
  })

  // ---- where things are --------------------------------------------------------------------------
  const listed = (path: string) => images.value.find((item) => item.path === path) ?? null
  const shownAt = (path: string) => filteredImages.value.findIndex((item) => item.path === path)
  const isCurrent = (path: string) => currentImage.value?.path === path

  function dropThumbnail(path: string) {
    const url = options.thumbnails.value[path]
    if (url === undefined) return
    URL.revokeObjectURL(url)
    delete options.thumbnails.value[path]
  }

  /** After a change of a file: the picture again when it is current, and its thumbnail. */
  async function refresh(path: string) {
    if (isCurrent(path)) await options.loadImage(path)
    if (listed(path)) await options.regenerateThumbnail(path)
  }

  /** Makes a file of the shown list the current image and shows it again with a new thumbnail;
   * a file the list holds but a filter hides only gets its new thumbnail. */
  async function reveal(path: string, thumbnail = true) {
    const at = shownAt(path)
    if (at >= 0) {
      currentIndex.value = at
      await options.loadImage(path)
    }
    if (thumbnail && listed(path)) await options.regenerateThumbnail(path)
  }

  // ---- failures ----------------------------------------------------------------------------------

  /** Whether a file is on disk; a question that fails counts as yes (nothing is concluded from it). */
  async function onDisk(path: string): Promise<boolean> {
    try {
      return await core.fileExists(path)
    } catch {
      return true
    }
  }

  /** After a failure on a file: a file no longer on disk leaves the list and the user is told so.
   * Answers whether it had gone. */
  async function leaveIfGone(path: string): Promise<boolean> {
    if (await onDisk(path)) return false
    dropThumbnail(path)
    await removeFromList(path)
    options.showToast(t('pathNotFound', { name: path }))
    return true
  }

  /** Removes the undo copy of a change that was not made. */
  async function discardCopy(copy: string | null) {
    if (!copy) return
    try {
      await remove(copy)
    } catch (error) {
      console.error('Error removing undo copy:', error)
    }
  }

  /** A change of a file that was not made: the copy taken for it goes, and the user is told why
   * (or, when the file has gone, that it has). */
  async function changeFailed(path: string, error: string, copy: string | null = null) {
    await discardCopy(copy)
    if (await leaveIfGone(path)) return
    options.showToast(error ? `${t('editError')}: ${error}` : t('editError'))
  }

  // ---- undo folder and copies --------------------------------------------------------------------
  async function initUndoCacheDir(): Promise<void> {
    if (undoFolder) return
    try {
      const folder = (await standardFolder('cache')) + UNDO_FOLDER
      undoFolder = folder
      if (!(await exists(folder))) await mkdir(folder, { recursive: true })
      await core.cleanupUndoCache(folder, UNDO_MAX_AGE_HOURS)
    } catch (error) {
      console.error('Error initializing undo cache directory:', error)
    }
  }

  function makeUndoCopyPath(path: string): string | null {
    return undoFolder ? namer.undoCopyPath(undoFolder, path) : null
  }

  function makeOriginalCopyPath(path: string): string | null {
    return undoFolder ? namer.originalCopyPath(undoFolder, path) : null
  }

  /** The copy of the file as it was before its first recorded change of the run. */
  async function ensureOriginalBackup(path: string): Promise<void> {
    if (originalBackups.value.has(path)) return
    const dest = makeOriginalCopyPath(path)
    if (!dest) return
    try {
      const answer = await core.backupFile(path, dest)
      if (!answer.success) return
      const next = new Map(originalBackups.value)
      next.set(path, dest)
      originalBackups.value = next
    } catch (error) {
      console.error('Error backing up original:', error)
    }
  }

  /**
   * The copy taken before a change. Without an undo folder there is none and the change goes on
   * unrecorded; with one, a copy that cannot be made stops the change (`blocked`): a change that
   * could not be undone is not made, and the user is told why. When the file itself has gone
   * (`gone`), it leaves the list instead.
   */
  async function takeUndoCopy(path: string): Promise<{ copy: string | null; blocked: boolean; gone?: boolean }> {
    const dest = makeUndoCopyPath(path)
    if (!dest) return { copy: null, blocked: false }
    let error: string
    try {
      const answer = await core.backupFile(path, dest)
      if (answer.success) return { copy: dest, blocked: false }
      error = answer.error ?? ''
    } catch (failure) {
      error = messageOf(failure)
    }
    console.error('Backup failed:', error)
    if (await leaveIfGone(path)) return { copy: null, blocked: true, gone: true }
    options.showToast(`${t('undoCopyError')}: ${error}`)
    return { copy: null, blocked: true }
  }

  // ---- the five pixel operations -----------------------------------------------------------------

  /**
   * One operation on one list entry. For a HEIC picture the core gets the JPEG of that file's own
   * decode and writes a JPEG beside it, which the entry then names. Answers the path written, or null.
   */
  async function runPixelOp(op: PixelOp, record: boolean, item: ImageItem): Promise<string | null> {
    const texts = OP_TEXTS[op.type]
    const path = item.path
    const name = item.name
    let copy: string | null = null
    let applied = false
    try {
      if (record) await ensureOriginalBackup(path)
      const heic = isHeicPath(path)
      if (record) {
        const step = await takeUndoCopy(path)
        if (step.blocked) return null
        copy = step.copy
      }
      let answer: core.RotateResult
      if (heic) {
        answer = await sendHeic(op, path, await options.heicPicture(path))
      } else {
        answer = await sendInPlace(op, path)
      }
      if (!answer.success || (heic && !answer.new_path)) {
        if (!answer.success && answer.error) console.error(texts.error, answer.error)
        await changeFailed(path, answer.error ?? '', copy)
        return null
      }
      applied = true
      let written = path
      if (heic) {
        written = answer.new_path!
        item.path = written
        item.name = baseName(written)
      }
      await refresh(written)
      if (record && copy) {
        options.pushAction({
          type: op.type,
          imagePath: written,
          cachedCopyPath: copy,
          ...entryData(op),
          ...(heic ? { heicSource: { path, name } } : {}),
        })
      }
      return written
    } catch (error) {
      console.error(texts.failure, error)
      if (!applied) await changeFailed(path, messageOf(error), copy)
      return null
    }
  }

  /** Queues an operation on the current image. */
  function startPixelOp(op: PixelOp, record: boolean): Promise<void> {
    const item = currentImage.value
    if (!item) return Promise.resolve()
    modes.leaveModes()
    // An operation queued before this one may have turned the HEIC entry into its JPEG already.
    return queue.run(async () => void (await runPixelOp(op, record, item)))
  }

  const performRotate = (degrees: number, record = true) => startPixelOp({ type: 'rotate', degrees }, record)
  const performFlip = (direction: core.FlipDirection, record = true) =>
    startPixelOp({ type: 'flip', direction }, record)
  const performCrop = (x: number, y: number, width: number, height: number, record = true) =>
    startPixelOp({ type: 'crop', rect: { x, y, width, height } }, record)
  const performAdjust = (brightness: number, contrast: number, saturation: number, record = true) =>
    startPixelOp({ type: 'adjust', values: { brightness, contrast, saturation } }, record)
  const performFilter = (filterType: FilterType, intensity: number, record = true) =>
    startPixelOp({ type: 'filter', filterType, intensity }, record)

  const rotateLeft = () => performRotate(-90)
  const rotateRight = () => performRotate(90)
  const flipHorizontal = () => performFlip('horizontal')
  const flipVertical = () => performFlip('vertical')

  // ---- metadata ----------------------------------------------------------------------------------
  function toggleExifEdit(): void {
    if (!currentImage.value) return
    if (!exifEditMode.value && modes.anyModeActive.value) return
    exifEditMode.value = !exifEditMode.value
  }

  function startExif(action: 'edit' | 'strip', changes?: Record<string, string | null>): Promise<void> {
    const item = currentImage.value
    if (!item) return Promise.resolve()
    const kept = changes ? { ...changes } : undefined
    return queue.run(async () => {
      const path = item.path
      const edit = action === 'edit'
      let copy: string | null = null
      let applied = false
      try {
        await ensureOriginalBackup(path)
        const step = await takeUndoCopy(path)
        if (step.blocked) return
        copy = step.copy
        const answer = edit ? await core.editExif(path, kept ?? {}) : await core.stripExif(path)
        if (!answer.success) {
          console.error(edit ? 'Edit EXIF error:' : 'Strip EXIF error:', answer.error)
          await changeFailed(path, answer.error ?? '', copy)
          return
        }
        applied = true
        if (copy) {
          options.pushAction({
            type: 'exif',
            imagePath: path,
            cachedCopyPath: copy,
            exifAction: action,
            ...(edit ? { exifChanges: kept } : {}),
          })
        }
        exifEditMode.value = false
        if (isCurrent(path)) await options.loadImage(path)
      } catch (error) {
        console.error(edit ? 'Error editing EXIF:' : 'Error stripping EXIF:', error)
        if (!applied) await changeFailed(path, messageOf(error), copy)
      }
    })
  }

  const handleEditExif = (changes: Record<string, string | null>) => startExif('edit', changes)
  const handleStripExif = () => startExif('strip')

  // ---- printing ----------------------------------------------------------------------------------
  function printImage(): Promise<void> {
    const item = currentImage.value
    if (!item) return Promise.resolve()
    return queue.run(async () => {
      try {
        await core.printImage(item.path)
      } catch (error) {
        console.error('Print error:', error)
      }
    })
  }

  // ---- delete ------------------------------------------------------------------------------------
  function focusDeleteButton() {
    confirmDeleteBtns.value[confirmDeleteFocusIndex.value]?.focus()
  }

  function closeDeleteDialog(): void {
    showConfirmDelete.value = false
    deleteTarget.value = null
  }

  function promptDeleteImage(): void {
    if (!currentImage.value) return
    if (options.skipDeleteConfirmation.value) {
      void deleteImage()
      return
    }
    deleteTarget.value = currentImage.value
    confirmDeleteFocusIndex.value = 1
    showConfirmDelete.value = true
    void nextTick(focusDeleteButton)
  }

  /** Takes the list entry of a file away; the shown image stays unless it was the one removed. */
  async function removeFromList(path: string) {
    const at = images.value.findIndex((item) => item.path === path)
    if (at < 0) return
    const wasCurrent = isCurrent(path)
    const shownBefore = shownAt(path)
    images.value.splice(at, 1)
    const shown = filteredImages.value
    if (shown.length === 0) {
      currentIndex.value = 0
      const src = currentImageSrc.value
      if (src) URL.revokeObjectURL(src)
      currentImageSrc.value = null
      return
    }
    if (wasCurrent) {
      if (currentIndex.value >= shown.length) currentIndex.value = shown.length - 1
      await options.loadImage(shown[currentIndex.value].path)
    } else if (shownBefore >= 0 && shownBefore < currentIndex.value) {
      currentIndex.value -= 1
    }
  }

  /** Moves one file to the Trash; answers whether it went. */
  async function runDelete(item: ImageItem, record: boolean): Promise<boolean> {
    const path = item.path
    const name = item.name
    const position = images.value.findIndex((entry) => entry.path === path)
    let copy: string | null = null
    if (record) {
      const step = await takeUndoCopy(path)
      if (step.blocked) return false
      copy = step.copy
    }
    let answer: core.OperationResult
    try {
      answer = await core.deleteToTrash(path)
      if (!answer.success) console.error('Delete error:', answer.error)
    } catch (error) {
      console.error('Error deleting image:', error)
      answer = { success: false, error: messageOf(error) }
    }
    if (!answer.success) {
      await discardCopy(copy)
      if (!(await leaveIfGone(path))) alertUser(`${t('deleteError')}: ${answer.error}`)
      return false
    }
    dropThumbnail(path)
    if (record && copy) {
      options.pushAction({ type: 'delete', imagePath: path, cachedCopyPath: copy, imageIndex: position, imageName: name })
    }
    await removeFromList(path)
    return true
  }

  /** Moves to the Trash the image the open dialog asks about, else the current image. */
  function deleteImage(record = true): Promise<void> {
    const item = showConfirmDelete.value ? deleteTarget.value : currentImage.value
    closeDeleteDialog()
    if (!item) return Promise.resolve()
    modes.leaveModes()
    return queue.run(async () => {
      await runDelete(item, record)
    })
  }

  /** Moves a file to the Trash again; it is shown first when the shown list holds it. */
  async function redoDeleteNow(path: string): Promise<boolean> {
    const at = shownAt(path)
    if (at >= 0) {
      currentIndex.value = at
      await options.loadImage(path)
    }
    return runDelete(listed(path) ?? { name: baseName(path), path }, false)
  }

  const redoDelete = (path: string) => queue.run(() => redoDeleteNow(path)).then(() => undefined)

  // ---- undo --------------------------------------------------------------------------------------
  function undoFailed(entry: EditHistoryEntry, error: string | null) {
    console.error('Restore failed:', error)
    alertUser(`${t('undoError')}: ${error}`)
    options.returnUndo(entry)
  }

  /** An undo whose copy has gone can never happen: the user is told once and the entry goes, so
   * that the next undo reaches the changes before it. */
  function undoCopyGone(entry: EditHistoryEntry, error: string | null) {
    console.error('Restore failed:', error)
    alertUser(t('undoCopyGone'))
    options.dropEntry(entry)
  }

  async function reinsertDeleted(entry: EditHistoryEntry) {
    const path = entry.imagePath
    if (!listed(path)) {
      if (!(options.belongsToList?.(path) ?? true)) return
      const at = Math.min(entry.imageIndex ?? images.value.length, images.value.length)
      images.value.splice(Math.max(0, at), 0, { name: entry.imageName ?? baseName(path), path })
    }
    await reveal(path)
  }

  /** A change made through a HEIC variant: its JPEG goes to the Trash and the entry names the HEIC
   * picture again; the HEIC file itself was never changed. */
  async function undoHeicChange(entry: EditHistoryEntry, source: { path: string; name: string }) {
    let answer: core.OperationResult
    try {
      answer = await core.deleteToTrash(entry.imagePath)
    } catch (error) {
      answer = { success: false, error: messageOf(error) }
    }
    if (!answer.success) {
      undoFailed(entry, answer.error)
      return
    }
    dropThumbnail(entry.imagePath)
    const jpeg = listed(entry.imagePath)
    if (jpeg && listed(source.path)) {
      await removeFromList(entry.imagePath)
    } else if (jpeg) {
      jpeg.path = source.path
      jpeg.name = source.name
    }
    await reveal(source.path, options.thumbnails.value[source.path] === undefined)
  }

  async function undoNow(): Promise<void> {
    const entry = options.popUndo()
    if (!entry) return
    if (entry.heicSource) {
      await undoHeicChange(entry, entry.heicSource)
      return
    }
    let answer: core.OperationResult
    try {
      answer = await core.restoreFile(entry.cachedCopyPath, entry.imagePath)
    } catch (error) {
      answer = { success: false, error: messageOf(error) }
    }
    if (!answer.success) {
      if (await onDisk(entry.cachedCopyPath)) undoFailed(entry, answer.error)
      else undoCopyGone(entry, answer.error)
      return
    }
    if (entry.type === 'delete') await reinsertDeleted(entry)
    else await reveal(entry.imagePath)
  }

  function performUndo(): Promise<void> {
    modes.leaveModes()
    return queue.run(undoNow)
  }

  // ---- redo --------------------------------------------------------------------------------------
  async function redoPixel(entry: EditHistoryEntry, op: PixelOp): Promise<boolean> {
    const path = entry.heicSource?.path ?? entry.imagePath
    const at = shownAt(path)
    if (at >= 0) {
      currentIndex.value = at
      await options.loadImage(path)
    } else if (entry.heicSource) {
      // A HEIC variant renames its list entry to the JPEG it writes: it is redone only on a listed picture.
      console.error(OP_TEXTS[op.type].failure, `${path} is not in the shown list`)
      return false
    }
    const written = await runPixelOp(op, false, listed(path) ?? { name: baseName(path), path })
    if (written === null) return false
    if (entry.heicSource && written !== entry.imagePath) options.renameImage(entry.imagePath, written)
    return true
  }

  async function redoExif(entry: EditHistoryEntry): Promise<boolean> {
    const path = entry.imagePath
    const strip = entry.exifAction === 'strip'
    try {
      const answer = strip ? await core.stripExif(path) : await core.editExif(path, entry.exifChanges ?? {})
      if (!answer.success) {
        console.error(strip ? 'Strip EXIF error:' : 'Edit EXIF error:', answer.error)
        await changeFailed(path, answer.error ?? '')
        return false
      }
    } catch (error) {
      console.error(strip ? 'Error stripping EXIF:' : 'Error editing EXIF:', error)
      await changeFailed(path, messageOf(error))
      return false
    }
    await reveal(path, false)
    return true
  }

  /**
   * Applies an undone change again, with a fresh copy taken first. Answers "done", "failed" (the
   * file is as it was and the fresh copy is removed) or "gone" (the file has gone, and the user
   * was told so: the change can never be made again).
   */
  async function redoEntry(entry: EditHistoryEntry): Promise<'done' | 'failed' | 'gone'> {
    const op = entryOp(entry)
    if (!op && entry.type !== 'exif' && entry.type !== 'delete') return 'failed'
    const target = entry.heicSource?.path ?? entry.imagePath
    const step = await takeUndoCopy(target)
    if (step.gone) return 'gone'
    if (step.blocked) return 'failed'
    const consumed = entry.cachedCopyPath
    if (step.copy) entry.cachedCopyPath = step.copy
    const done =
      entry.type === 'exif'
        ? await redoExif(entry)
        : entry.type === 'delete'
          ? await redoDeleteNow(entry.imagePath)
          : await redoPixel(entry, op!)
    if (done) return 'done'
    if (step.copy) {
      await discardCopy(step.copy)
      entry.cachedCopyPath = consumed
    }
    return 'failed'
  }

  async function redoNow(): Promise<void> {
    const entry = options.popRedo()
    if (!entry) return
    const outcome = await redoEntry(entry)
    // A redo that did not happen leaves the file as it was: the entry stays to be redone.
    if (outcome === 'failed') options.returnRedo(entry)
    else if (outcome === 'gone') options.dropEntry(entry)
  }

  function performRedo(): Promise<void> {
    modes.leaveModes()
    return queue.run(redoNow)
  }

  // ---- restore original --------------------------------------------------------------------------
  function restoreOriginal(): Promise<void> {
    const item = currentImage.value
    if (!item || !originalBackups.value.has(item.path)) return Promise.resolve()
    modes.leaveModes()
    const path = item.path
    return queue.run(async () => {
      const copy = originalBackups.value.get(path)
      if (!copy) return
      try {
        confirmingRestore.value = true
        const yes = await ask(t('restoreOriginalConfirm'), {
          title: t('restoreOriginal'),
          kind: 'warning',
          okLabel: t('restoreOriginal'),
          cancelLabel: t('cancel'),
        }).finally(() => (confirmingRestore.value = false))
        if (!yes) return
        const answer = await core.restoreFile(copy, path)
        if (!answer.success) {
          console.error('Restore original failed:', answer.error)
          await changeFailed(path, answer.error ?? '')
          return
        }
      } catch (error) {
        console.error('Error restoring original:', error)
        return
      }
      options.clearForImage(path)
      const next = new Map(originalBackups.value)
      next.delete(path)
      originalBackups.value = next
      await refresh(path)
    })
  }

  // ---- keys --------------------------------------------------------------------------------------

  /** The keys of the delete dialog and of the modes; true when the key was theirs. */
  function handleEditingKey(event: KeyboardEvent): boolean {
    const key = event.key.toLowerCase()
    if (showConfirmDelete.value) {
      if (key === 'arrowleft' || key === 'arrowright') {
        event.preventDefault()
        confirmDeleteFocusIndex.value = confirmDeleteFocusIndex.value === 0 ? 1 : 0
        focusDeleteButton()
      } else if (key === 'enter') {
        event.preventDefault()
        if (confirmDeleteFocusIndex.value === 0) closeDeleteDialog()
        else void deleteImage()
      } else if (key === 'escape') {
        event.preventDefault()
        closeDeleteDialog()
      }
      return true
    }
    if (!modes.anyModeActive.value) return false
    if (key === 'escape') {
      event.preventDefault()
      modes.leaveModes()
    } else if (key === 'enter') {
      event.preventDefault()
      void modes.applyActiveMode()
    }
    return true
  }

  return {
    ...modes,
    initUndoCacheDir,
    originalBackups,
    hasOriginalBackup,
    ensureOriginalBackup,
    makeUndoCopyPath,
    makeOriginalCopyPath,
    restoreOriginal,
    performRotate,
    performFlip,
    performCrop,
    performAdjust,
    performFilter,
    rotateLeft,
    rotateRight,
    flipHorizontal,
    flipVertical,
    exifEditMode,
    toggleExifEdit,
    handleEditExif,
    handleStripExif,
    printImage,
    promptDeleteImage,
    deleteImage,
    redoDelete,
    closeDeleteDialog,
    showConfirmDelete,
    deleteTargetName,
    confirmingRestore,
    confirmDeleteFocusIndex,
    confirmDeleteBtns,
    performUndo,
    performRedo,
    handleEditingKey,
    /** Resolves once every operation started so far has ended. */
    whenIdle: () => queue.idle(),
  }
}

export type ImageEditing = ReturnType<typeof useImageEditing>

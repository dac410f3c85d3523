// Quarter turns, flips, crop, adjustments and filters of an image file, through the core: in place,
// or, for a HEIC picture, into a JPEG beside it made from that file's own decode (the list entry
// then names the JPEG; the HEIC file itself is never changed). A recorded change takes the file's
// original copy and a change copy first, and enters the history once it is made.
import type { Ref } from 'vue'
import * as core from '../bridge/commands'
import { errorText } from '../lib/errorText'
import { nameOf, type ImageItem } from '../lib/folderPaths'
import { imageKind } from '../lib/imageNames'
import { entryData, type PixelOp } from '../lib/pixelOps'
import type { FilterType } from '../lib/pixelPreview'
import { createSerialQueue, type SerialQueue } from '../lib/serialQueue'
import type { EditedFiles } from './useEditedFiles'
import type { EditHistory, EditHistoryEntry } from './useEditHistory'
import type { UndoCopies } from './useUndoCopies'

export interface PixelEditsOptions {
  /** The image an operation acts on when it is started. */
  currentImage: Readonly<Ref<ImageItem | null>>
  /** A HEIC file's own picture as JPEG bytes, made from that file: what a HEIC variant edits. */
  heicPicture(path: string): Promise<Uint8Array>
  files: Pick<EditedFiles, 'listed' | 'refresh' | 'makeCurrent'>
  copies: Pick<UndoCopies, 'ensureOriginalBackup' | 'takeUndoCopy' | 'changeFailed'>
  history: Pick<EditHistory, 'pushAction' | 'renameImage'>
  /** Where the file operations wait their turn; one of its own unless given. */
  queue?: SerialQueue
  /** Closes the interactive edit modes before an operation starts. */
  leaveModes?: () => void
}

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

export function usePixelEdits(options: PixelEditsOptions) {
  const { files, copies, history } = options
  const queue = options.queue ?? createSerialQueue()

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
      if (record) await copies.ensureOriginalBackup(path)
      const heic = imageKind(path) === 'heic'
      if (record) {
        const step = await copies.takeUndoCopy(path)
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
        await copies.changeFailed(path, answer.error ?? '', copy)
        return null
      }
      applied = true
      let written = path
      if (heic) {
        written = answer.new_path!
        item.path = written
        item.name = nameOf(written)
      }
      await files.refresh(written)
      if (record && copy) {
        history.pushAction({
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
      if (!applied) await copies.changeFailed(path, errorText(error), copy)
      return null
    }
  }

  /** Queues an operation on the current image. */
  function startPixelOp(op: PixelOp, record: boolean): Promise<void> {
    const item = options.currentImage.value
    if (!item) return Promise.resolve()
    options.leaveModes?.()
    // An operation queued before this one may have turned the HEIC entry into its JPEG already.
    return queue.run(async () => void (await runPixelOp(op, record, item)))
  }

  /** Applies an undone change again (the change copy is the caller's); answers whether it was made. */
  async function redoPixel(entry: EditHistoryEntry, op: PixelOp): Promise<boolean> {
    const path = entry.heicSource?.path ?? entry.imagePath
    if (!(await files.makeCurrent(path)) && entry.heicSource) {
      // A HEIC variant renames its list entry to the JPEG it writes: it is redone only on a listed picture.
      console.error(OP_TEXTS[op.type].failure, `${path} is not in the shown list`)
      return false
    }
    const written = await runPixelOp(op, false, files.listed(path) ?? { name: nameOf(path), path })
    if (written === null) return false
    if (entry.heicSource && written !== entry.imagePath) history.renameImage(entry.imagePath, written)
    return true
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

  return {
    performRotate,
    performFlip,
    performCrop,
    performAdjust,
    performFilter,
    rotateLeft: () => performRotate(-90),
    rotateRight: () => performRotate(90),
    flipHorizontal: () => performFlip('horizontal'),
    flipVertical: () => performFlip('vertical'),
    redoPixel,
  }
}

export type PixelEdits = ReturnType<typeof usePixelEdits>

// Undo, redo and restore original over the edit history. Undo puts a change's copy back over its
// file (a delete's file back into the list; a HEIC variant's JPEG goes to the Trash and the entry
// names the HEIC picture again); redo takes a fresh copy and applies the change again; restore
// original puts back the file as it was before its first change of the run, once the user agrees.
// An undo whose copy has gone, or a redo whose file has gone, leaves the history; any other failure
// leaves the entry where it was.
import { computed, ref, type Ref } from 'vue'
import * as core from '../bridge/commands'
import { ask } from '../bridge/services'
import { errorText } from '../lib/errorText'
import { nameOf, type ImageItem } from '../lib/folderPaths'
import { entryOp, type PixelOp } from '../lib/pixelOps'
import { createSerialQueue, type SerialQueue } from '../lib/serialQueue'
import { alertUser, type EditedFiles } from './useEditedFiles'
import type { EditHistory, EditHistoryEntry } from './useEditHistory'
import { useLocale, type Translate } from './useLocale'
import type { UndoCopies } from './useUndoCopies'

/** How each kind of change is applied again; each answers whether it was made. */
export interface Redoers {
  pixel(entry: EditHistoryEntry, op: PixelOp): Promise<boolean>
  exif(entry: EditHistoryEntry): Promise<boolean>
  delete(path: string): Promise<boolean>
}

export interface UndoRedoOptions {
  /** The image whose original restore original puts back. */
  currentImage: Readonly<Ref<ImageItem | null>>
  files: Pick<
    EditedFiles,
    'listed' | 'hasThumbnail' | 'dropThumbnail' | 'onDisk' | 'refresh' | 'reveal' | 'removeFromList' | 'putBack'
  >
  copies: Pick<UndoCopies, 'originalBackups' | 'forgetOriginalBackup' | 'takeUndoCopy' | 'discardCopy' | 'changeFailed'>
  history: Pick<EditHistory, 'popUndo' | 'popRedo' | 'returnUndo' | 'returnRedo' | 'dropEntry' | 'clearForImage'>
  redo: Redoers
  /** Whether a file belongs in the open list (an undone delete goes back into it); yes unless given. */
  belongsToList?: (path: string) => boolean
  /** Where the file operations wait their turn; one of its own unless given. */
  queue?: SerialQueue
  /** Closes the interactive edit modes before an undo, a redo or a restore starts. */
  leaveModes?: () => void
  /** The interface's texts; the current language's unless given. */
  t?: Translate
}

/** The core's answer to a request; a request that failed answers with its failure text. */
async function answerOf(request: () => Promise<core.OperationResult>): Promise<core.OperationResult> {
  try {
    return await request()
  } catch (error) {
    return { success: false, error: errorText(error) }
  }
}

export function useUndoRedo(options: UndoRedoOptions) {
  const { currentImage, files, copies, history } = options
  const queue = options.queue ?? createSerialQueue()
  const t = options.t ?? useLocale().t
  const leaveModes = () => options.leaveModes?.()

  const hasOriginalBackup = computed(
    () => currentImage.value !== null && copies.originalBackups.value.has(currentImage.value.path),
  )
  /** The restore-original question is open. */
  const confirmingRestore = ref(false)

  // ---- undo --------------------------------------------------------------------------------------
  function undoFailed(entry: EditHistoryEntry, error: string | null) {
    console.error('Restore failed:', error)
    alertUser(`${t('undoError')}: ${error}`)
    history.returnUndo(entry)
  }

  /** An undo whose copy has gone can never happen: the user is told once and the entry goes, so
   * that the next undo reaches the changes before it. */
  function undoCopyGone(entry: EditHistoryEntry, error: string | null) {
    console.error('Restore failed:', error)
    alertUser(t('undoCopyGone'))
    history.dropEntry(entry)
  }

  async function reinsertDeleted(entry: EditHistoryEntry) {
    const path = entry.imagePath
    if (!files.listed(path)) {
      if (!(options.belongsToList?.(path) ?? true)) return
      files.putBack({ name: entry.imageName ?? nameOf(path), path }, entry.imageIndex)
    }
    await files.reveal(path)
  }

  /** A change made through a HEIC variant: its JPEG goes to the Trash and the entry names the HEIC
   * picture again; the HEIC file itself was never changed. */
  async function undoHeicChange(entry: EditHistoryEntry, source: { path: string; name: string }) {
    const answer = await answerOf(() => core.deleteToTrash(entry.imagePath))
    if (!answer.success) {
      undoFailed(entry, answer.error)
      return
    }
    files.dropThumbnail(entry.imagePath)
    const jpeg = files.listed(entry.imagePath)
    if (jpeg && files.listed(source.path)) {
      await files.removeFromList(entry.imagePath)
    } else if (jpeg) {
      jpeg.path = source.path
      jpeg.name = source.name
    }
    await files.reveal(source.path, !files.hasThumbnail(source.path))
  }

  async function undoNow(): Promise<void> {
    const entry = history.popUndo()
    if (!entry) return
    if (entry.heicSource) {
      await undoHeicChange(entry, entry.heicSource)
      return
    }
    const answer = await answerOf(() => core.restoreFile(entry.cachedCopyPath, entry.imagePath))
    if (!answer.success) {
      if (await files.onDisk(entry.cachedCopyPath)) undoFailed(entry, answer.error)
      else undoCopyGone(entry, answer.error)
      return
    }
    if (entry.type === 'delete') await reinsertDeleted(entry)
    else await files.reveal(entry.imagePath)
  }

  function performUndo(): Promise<void> {
    leaveModes()
    return queue.run(undoNow)
  }

  // ---- redo --------------------------------------------------------------------------------------
  /**
   * Applies an undone change again, with a fresh copy taken first. Answers "done", "failed" (the
   * file is as it was and the fresh copy is removed) or "gone" (the file has gone, and the user
   * was told so: the change can never be made again).
   */
  async function redoEntry(entry: EditHistoryEntry): Promise<'done' | 'failed' | 'gone'> {
    const op = entryOp(entry)
    if (!op && entry.type !== 'exif' && entry.type !== 'delete') return 'failed'
    const target = entry.heicSource?.path ?? entry.imagePath
    const step = await copies.takeUndoCopy(target)
    if (step.gone) return 'gone'
    if (step.blocked) return 'failed'
    const consumed = entry.cachedCopyPath
    if (step.copy) entry.cachedCopyPath = step.copy
    const { redo } = options
    const done =
      entry.type === 'exif'
        ? await redo.exif(entry)
        : entry.type === 'delete'
          ? await redo.delete(entry.imagePath)
          : await redo.pixel(entry, op!)
    if (done) return 'done'
    if (step.copy) {
      await copies.discardCopy(step.copy)
      entry.cachedCopyPath = consumed
    }
    return 'failed'
  }

  async function redoNow(): Promise<void> {
    const entry = history.popRedo()
    if (!entry) return
    const outcome = await redoEntry(entry)
    // A redo that did not happen leaves the file as it was: the entry stays to be redone.
    if (outcome === 'failed') history.returnRedo(entry)
    else if (outcome === 'gone') history.dropEntry(entry)
  }

  function performRedo(): Promise<void> {
    leaveModes()
    return queue.run(redoNow)
  }

  // ---- restore original --------------------------------------------------------------------------
  function restoreOriginal(): Promise<void> {
    const item = currentImage.value
    if (!item || !copies.originalBackups.value.has(item.path)) return Promise.resolve()
    leaveModes()
    const path = item.path
    return queue.run(async () => {
      const copy = copies.originalBackups.value.get(path)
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
          await copies.changeFailed(path, answer.error ?? '')
          return
        }
      } catch (error) {
        console.error('Error restoring original:', error)
        return
      }
      history.clearForImage(path)
      copies.forgetOriginalBackup(path)
      await files.refresh(path)
    })
  }

  return { performUndo, performRedo, restoreOriginal, hasOriginalBackup, confirmingRestore }
}

export type UndoRedo = ReturnType<typeof useUndoRedo>

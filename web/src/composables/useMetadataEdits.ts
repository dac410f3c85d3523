// The metadata form's switch, and the edit and the strip of an image file's metadata through the
// core, in the file itself (a HEIC file too). A change takes the file's original copy and a change
// copy first, and enters the history once it is made.
import { ref, type Ref } from 'vue'
import * as core from '../bridge/commands'
import { errorText } from '../lib/errorText'
import type { ImageItem } from '../lib/folderPaths'
import { createSerialQueue, type SerialQueue } from '../lib/serialQueue'
import type { EditedFiles } from './useEditedFiles'
import type { EditHistory, EditHistoryEntry } from './useEditHistory'
import type { UndoCopies } from './useUndoCopies'

export type MetadataChanges = Record<string, string | null>

export interface MetadataEditsOptions {
  /** The image the form shows and a change acts on when it is started. */
  currentImage: Readonly<Ref<ImageItem | null>>
  files: Pick<EditedFiles, 'showAgain' | 'reveal'>
  copies: Pick<UndoCopies, 'ensureOriginalBackup' | 'takeUndoCopy' | 'changeFailed'>
  history: Pick<EditHistory, 'pushAction'>
  /** The form's switch, when another feature shares it (the viewer leaves it on every move). */
  exifEditMode?: Ref<boolean>
  /** Whether an interactive edit mode is open: the form does not open meanwhile. */
  editModeOpen?: () => boolean
  /** Where the file operations wait their turn; one of its own unless given. */
  queue?: SerialQueue
}

function sendChange(path: string, strip: boolean, changes: MetadataChanges): Promise<core.RotateResult> {
  return strip ? core.stripExif(path) : core.editExif(path, changes)
}

export function useMetadataEdits(options: MetadataEditsOptions) {
  const { currentImage, files, copies } = options
  const queue = options.queue ?? createSerialQueue()
  const exifEditMode = options.exifEditMode ?? ref(false)

  function toggleExifEdit(): void {
    if (!currentImage.value) return
    if (!exifEditMode.value && options.editModeOpen?.()) return
    exifEditMode.value = !exifEditMode.value
  }

  function startExif(action: 'edit' | 'strip', changes?: MetadataChanges): Promise<void> {
    const item = currentImage.value
    if (!item) return Promise.resolve()
    const kept = changes ? { ...changes } : undefined
    return queue.run(async () => {
      const path = item.path
      const edit = action === 'edit'
      let copy: string | null = null
      let applied = false
      try {
        await copies.ensureOriginalBackup(path)
        const step = await copies.takeUndoCopy(path)
        if (step.blocked) return
        copy = step.copy
        const answer = await sendChange(path, !edit, kept ?? {})
        if (!answer.success) {
          console.error(edit ? 'Edit EXIF error:' : 'Strip EXIF error:', answer.error)
          await copies.changeFailed(path, answer.error ?? '', copy)
          return
        }
        applied = true
        if (copy) {
          options.history.pushAction({
            type: 'exif',
            imagePath: path,
            cachedCopyPath: copy,
            exifAction: action,
            ...(edit ? { exifChanges: kept } : {}),
          })
        }
        exifEditMode.value = false
        await files.showAgain(path)
      } catch (error) {
        console.error(edit ? 'Error editing EXIF:' : 'Error stripping EXIF:', error)
        if (!applied) await copies.changeFailed(path, errorText(error), copy)
      }
    })
  }

  /** Applies an undone change again (the change copy is the caller's); answers whether it was made. */
  async function redoExif(entry: EditHistoryEntry): Promise<boolean> {
    const path = entry.imagePath
    const strip = entry.exifAction === 'strip'
    try {
      const answer = await sendChange(path, strip, entry.exifChanges ?? {})
      if (!answer.success) {
        console.error(strip ? 'Strip EXIF error:' : 'Edit EXIF error:', answer.error)
        await copies.changeFailed(path, answer.error ?? '')
        return false
      }
    } catch (error) {
      console.error(strip ? 'Error stripping EXIF:' : 'Error editing EXIF:', error)
      await copies.changeFailed(path, errorText(error))
      return false
    }
    await files.reveal(path, false)
    return true
  }

  return {
    exifEditMode,
    toggleExifEdit,
    handleEditExif: (changes: MetadataChanges) => startExif('edit', changes),
    handleStripExif: () => startExif('strip'),
    redoExif,
  }
}

export type MetadataEdits = ReturnType<typeof useMetadataEdits>

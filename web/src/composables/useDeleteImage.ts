// The move of an image to the Trash and its dialog. The dialog opens for the current image with
// Delete highlighted (unless the user chose to skip it); its Delete acts on that image, whatever is
// current by then. A recorded delete takes a change copy first (what its undo puts back) and
// enters the history once the file has gone to the Trash.
import { computed, ref, shallowRef, type Ref } from 'vue'
import * as core from '../bridge/commands'
import { errorText } from '../lib/errorText'
import { nameOf, type ImageItem } from '../lib/folderPaths'
import { createSerialQueue, type SerialQueue } from '../lib/serialQueue'
import { alertUser, type EditedFiles } from './useEditedFiles'
import type { EditHistory } from './useEditHistory'
import { useLocale, type Translate } from './useLocale'
import type { UndoCopies } from './useUndoCopies'

export interface DeleteImageOptions {
  /** The image the dialog opens for. */
  currentImage: Readonly<Ref<ImageItem | null>>
  files: Pick<EditedFiles, 'listed' | 'listedAt' | 'makeCurrent' | 'dropThumbnail' | 'removeFromList' | 'leaveIfGone'>
  copies: Pick<UndoCopies, 'takeUndoCopy' | 'discardCopy'>
  history: Pick<EditHistory, 'pushAction'>
  /** The user's choice to delete without the dialog; the dialog is asked unless given. */
  skipConfirmation?: Readonly<Ref<boolean>>
  /** Where the file operations wait their turn; one of its own unless given. */
  queue?: SerialQueue
  /** Closes the interactive edit modes before a delete starts. */
  leaveModes?: () => void
  /** The interface's texts; the current language's unless given. */
  t?: Translate
}

export function useDeleteImage(options: DeleteImageOptions) {
  const { currentImage, files, copies } = options
  const queue = options.queue ?? createSerialQueue()
  const t = options.t ?? useLocale().t

  const showConfirmDelete = ref(false)
  const confirmDeleteFocusIndex = ref(1)
  /** The image the delete dialog was opened for: its Delete acts on it, whatever is current by then. */
  const deleteTarget = shallowRef<ImageItem | null>(null)
  const deleteTargetName = computed(() => deleteTarget.value?.name ?? '')

  function closeDeleteDialog(): void {
    showConfirmDelete.value = false
    deleteTarget.value = null
  }

  function promptDeleteImage(): void {
    if (!currentImage.value) return
    if (options.skipConfirmation?.value) {
      void deleteImage()
      return
    }
    deleteTarget.value = currentImage.value
    confirmDeleteFocusIndex.value = 1
    showConfirmDelete.value = true
  }

  /** Moves one file to the Trash; answers whether it went. */
  async function runDelete(item: ImageItem, record: boolean): Promise<boolean> {
    const path = item.path
    const name = item.name
    const position = files.listedAt(path)
    let copy: string | null = null
    if (record) {
      const step = await copies.takeUndoCopy(path)
      if (step.blocked) return false
      copy = step.copy
    }
    let answer: core.OperationResult
    try {
      answer = await core.deleteToTrash(path)
      if (!answer.success) console.error('Delete error:', answer.error)
    } catch (error) {
      console.error('Error deleting image:', error)
      answer = { success: false, error: errorText(error) }
    }
    if (!answer.success) {
      await copies.discardCopy(copy)
      if (!(await files.leaveIfGone(path))) alertUser(`${t('deleteError')}: ${answer.error}`)
      return false
    }
    files.dropThumbnail(path)
    if (record && copy) {
      options.history.pushAction({ type: 'delete', imagePath: path, cachedCopyPath: copy, imageIndex: position, imageName: name })
    }
    await files.removeFromList(path)
    return true
  }

  /** Moves to the Trash the image the open dialog asks about, else the current image. */
  function deleteImage(record = true): Promise<void> {
    const item = showConfirmDelete.value ? deleteTarget.value : currentImage.value
    closeDeleteDialog()
    if (!item) return Promise.resolve()
    options.leaveModes?.()
    return queue.run(async () => {
      await runDelete(item, record)
    })
  }

  /** Moves a file to the Trash again, unrecorded; it is shown first when the shown list holds it. */
  async function redoDeleteNow(path: string): Promise<boolean> {
    await files.makeCurrent(path)
    return runDelete(files.listed(path) ?? { name: nameOf(path), path }, false)
  }

  /** The dialog's keys while it is open: the arrows move the highlight, Enter presses it, Escape
   * cancels. True when the key was the dialog's. */
  function handleDeleteDialogKey(event: KeyboardEvent): boolean {
    if (!showConfirmDelete.value) return false
    const key = event.key.toLowerCase()
    if (key === 'arrowleft' || key === 'arrowright') {
      event.preventDefault()
      confirmDeleteFocusIndex.value = confirmDeleteFocusIndex.value === 0 ? 1 : 0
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

  return {
    showConfirmDelete,
    confirmDeleteFocusIndex,
    deleteTargetName,
    promptDeleteImage,
    deleteImage,
    closeDeleteDialog,
    redoDeleteNow,
    handleDeleteDialogKey,
  }
}

export type DeleteImage = ReturnType<typeof useDeleteImage>

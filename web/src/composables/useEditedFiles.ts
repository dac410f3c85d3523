// The page's side of the files the edits change: where a file stands in the image list and on
// screen, showing it and its thumbnail again after a change, taking it out of the list or putting
// it back, and telling the user of a change that was not made or of a file found gone from the disk.
import type { Ref } from 'vue'
import * as core from '../bridge/commands'
import type { ImageItem } from '../lib/folderPaths'
import { useLocale, type Translate } from './useLocale'

/** The image list as the edits see it. */
export interface EditedList {
  /** The unfiltered list. */
  images: Ref<ImageItem[]>
  /** The shown list. */
  filteredImages: Readonly<Ref<readonly ImageItem[]>>
  /** A position in `filteredImages`. */
  currentIndex: Ref<number>
  /** The image at `currentIndex` in `filteredImages`, or null. */
  currentImage: Readonly<Ref<ImageItem | null>>
}

/** The thumbnails of the list, by path. */
export interface EditedThumbnails {
  thumbnails: Readonly<Ref<Record<string, string>>>
  /** Makes one image's thumbnail again. */
  regenerateThumbnail(path: string): Promise<void>
  /** Releases and forgets the thumbnails of these paths. */
  forgetThumbnails(paths: readonly string[]): void
}

export interface EditedFilesOptions {
  list: EditedList
  /** Object URL of the shown picture. */
  currentImageSrc: Ref<string | null>
  /** Shows an image of the list. */
  loadImage(path: string): Promise<unknown>
  thumbnails: EditedThumbnails
  /** A short notice to the user. */
  showToast(text: string): void
  /** The interface's texts; the current language's unless given. */
  t?: Translate
}

/** A message the user has to acknowledge. */
export function alertUser(text: string) {
  if (typeof window !== 'undefined' && typeof window.alert === 'function') window.alert(text)
}

export function useEditedFiles(options: EditedFilesOptions) {
  const { list, thumbnails } = options
  const { images, filteredImages, currentIndex } = list
  const t = options.t ?? useLocale().t

  const listed = (path: string) => images.value.find((item) => item.path === path) ?? null
  /** The file's position in the unfiltered list, or -1. */
  const listedAt = (path: string) => images.value.findIndex((item) => item.path === path)
  const shownAt = (path: string) => filteredImages.value.findIndex((item) => item.path === path)
  const isCurrent = (path: string) => list.currentImage.value?.path === path
  const hasThumbnail = (path: string) => thumbnails.thumbnails.value[path] !== undefined
  const dropThumbnail = (path: string) => thumbnails.forgetThumbnails([path])

  /** Shows the file again when it is the current image. */
  async function showAgain(path: string) {
    if (isCurrent(path)) await options.loadImage(path)
  }

  /** After a change of a file: the picture again when it is current, and its thumbnail. */
  async function refresh(path: string) {
    await showAgain(path)
    if (listed(path)) await thumbnails.regenerateThumbnail(path)
  }

  /** Makes a file of the shown list the current image and shows it; answers whether the shown list
   * holds it (nothing happens when it does not). */
  async function makeCurrent(path: string): Promise<boolean> {
    const at = shownAt(path)
    if (at < 0) return false
    currentIndex.value = at
    await options.loadImage(path)
    return true
  }

  /** Makes a file of the shown list the current image and shows it again with a new thumbnail;
   * a file the list holds but a filter hides only gets its new thumbnail. */
  async function reveal(path: string, thumbnail = true) {
    await makeCurrent(path)
    if (thumbnail && listed(path)) await thumbnails.regenerateThumbnail(path)
  }

  /** Takes the list entry of a file away; the shown image stays unless it was the one removed. */
  async function removeFromList(path: string) {
    const at = listedAt(path)
    if (at < 0) return
    const wasCurrent = isCurrent(path)
    const shownBefore = shownAt(path)
    images.value.splice(at, 1)
    const shown = filteredImages.value
    if (shown.length === 0) {
      currentIndex.value = 0
      const src = options.currentImageSrc.value
      if (src) URL.revokeObjectURL(src)
      options.currentImageSrc.value = null
      return
    }
    if (wasCurrent) {
      if (currentIndex.value >= shown.length) currentIndex.value = shown.length - 1
      await options.loadImage(shown[currentIndex.value].path)
    } else if (shownBefore >= 0 && shownBefore < currentIndex.value) {
      currentIndex.value -= 1
    }
  }

  /** Puts an entry back into the unfiltered list at `at`, or at its end when that is past it. */
  function putBack(item: ImageItem, at = images.value.length) {
    images.value.splice(Math.max(0, Math.min(at, images.value.length)), 0, item)
  }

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

  /** A change of a file that was not made: the user is told why (or, when the file has gone, that it has). */
  async function changeFailed(path: string, error: string) {
    if (await leaveIfGone(path)) return
    options.showToast(error ? `${t('editError')}: ${error}` : t('editError'))
  }

  return {
    listed,
    listedAt,
    isCurrent,
    hasThumbnail,
    dropThumbnail,
    showAgain,
    refresh,
    makeCurrent,
    reveal,
    removeFromList,
    putBack,
    onDisk,
    leaveIfGone,
    changeFailed,
  }
}

export type EditedFiles = ReturnType<typeof useEditedFiles>

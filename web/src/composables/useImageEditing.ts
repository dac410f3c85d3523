// Every change the page makes to an image file, put together over one queue: the pixel operations
// (usePixelEdits), the metadata edit and strip (useMetadataEdits), printing (usePrintImage), the
// move to the Trash with its dialog (useDeleteImage), and undo, redo and restore original over the
// history (useUndoRedo), all on the copies of useUndoCopies and the list and screen of
// useEditedFiles. The interactive modes come from useEditModes.
//
// Operations run one at a time, in the order they were started: each waits for the one before to
// finish, so two quick turns take two copies of two different states. Each acts on the image that
// was current when it was started (or, for undo and redo, on the entry's own file), never on
// whatever happens to be current when its turn comes.
import type { Ref } from 'vue'
import type { Size } from '../lib/cropGeometry'
import type { PreviewRenderer } from '../lib/previewRenderer'
import { createSerialQueue } from '../lib/serialQueue'
import { useDeleteImage } from './useDeleteImage'
import { useEditedFiles, type EditedList, type EditedThumbnails } from './useEditedFiles'
import type { EditHistory } from './useEditHistory'
import { useEditModes } from './useEditModes'
import type { Translate } from './useLocale'
import { useMetadataEdits } from './useMetadataEdits'
import { usePixelEdits } from './usePixelEdits'
import { usePrintImage } from './usePrintImage'
import { useUndoCopies } from './useUndoCopies'
import { useUndoRedo } from './useUndoRedo'

/** What the edits need of the viewer: the shown picture, its size and zoom, the thumbnails. */
export interface EditingViewer {
  imageSize: Ref<Size>
  /** Shows an image of the list. */
  loadImage(path: string): Promise<unknown>
  loader: {
    /** Object URL of the shown picture. */
    currentImageSrc: Ref<string | null>
    /** A HEIC file's own picture as JPEG bytes, made from that file: what a HEIC variant edits. */
    heicPicture(path: string): Promise<Uint8Array>
  }
  thumbnails: EditedThumbnails
  zoomPan: { zoom: Ref<number> }
}

export interface ImageEditingOptions {
  list: EditedList
  viewer: EditingViewer
  history: Pick<
    EditHistory,
    'pushAction' | 'popUndo' | 'popRedo' | 'returnUndo' | 'returnRedo' | 'dropEntry' | 'clearForImage' | 'renameImage'
  >
  /** The stage's picture element, whose pixels the modes' previews start from. */
  mainImageRef: Ref<HTMLImageElement | null | undefined>
  /** A short notice to the user. */
  showToast(text: string): void
  /** The user's choice to delete without the dialog. */
  skipDeleteConfirmation?: Readonly<Ref<boolean>>
  /** The metadata form's switch, when another feature shares it (the viewer leaves it on every move). */
  exifEditMode?: Ref<boolean>
  /** Whether a file belongs in the open list (an undone delete goes back into it); yes unless given. */
  belongsToList?: (path: string) => boolean
  /** The interface's texts; the current language's unless given. */
  t?: Translate
  createRenderer?: () => PreviewRenderer
  /** The clock the undo copies are named by. */
  now?: () => number
}

export function useImageEditing(options: ImageEditingOptions) {
  const { list, viewer, history, showToast, t } = options
  const { currentImage } = list
  const queue = createSerialQueue()

  const files = useEditedFiles({
    list,
    currentImageSrc: viewer.loader.currentImageSrc,
    loadImage: viewer.loadImage,
    thumbnails: viewer.thumbnails,
    showToast,
    t,
  })
  const copies = useUndoCopies({ files, showToast, t, now: options.now })
  const modes = useEditModes({
    currentImage,
    imageSize: viewer.imageSize,
    zoom: viewer.zoomPan.zoom,
    mainImageRef: options.mainImageRef,
    createRenderer: options.createRenderer,
    performCrop: (x, y, width, height) => pixels.performCrop(x, y, width, height),
    performAdjust: (brightness, contrast, saturation) => pixels.performAdjust(brightness, contrast, saturation),
    performFilter: (filterType, intensity) => pixels.performFilter(filterType, intensity),
  })
  const leaveModes = modes.leaveModes
  const pixels = usePixelEdits({
    currentImage,
    heicPicture: viewer.loader.heicPicture,
    files,
    copies,
    history,
    queue,
    leaveModes,
  })
  const metadata = useMetadataEdits({
    currentImage,
    files,
    copies,
    history,
    exifEditMode: options.exifEditMode,
    editModeOpen: () => modes.anyModeActive.value,
    queue,
  })
  const printing = usePrintImage({ currentImage, queue })
  const deletion = useDeleteImage({
    currentImage,
    files,
    copies,
    history,
    skipConfirmation: options.skipDeleteConfirmation,
    queue,
    leaveModes,
    t,
  })
  const undoRedo = useUndoRedo({
    currentImage,
    files,
    copies,
    history,
    redo: { pixel: pixels.redoPixel, exif: metadata.redoExif, delete: deletion.redoDeleteNow },
    belongsToList: options.belongsToList,
    queue,
    leaveModes,
    t,
  })

  /** The keys of the delete dialog and of the modes; true when the key was theirs. */
  function handleEditingKey(event: KeyboardEvent): boolean {
    if (deletion.handleDeleteDialogKey(event)) return true
    if (!modes.anyModeActive.value) return false
    const key = event.key.toLowerCase()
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
    initUndoCacheDir: copies.initUndoCacheDir,
    originalBackups: copies.originalBackups,
    ...pixels,
    ...metadata,
    ...printing,
    ...deletion,
    ...undoRedo,
    handleEditingKey,
    /** Resolves once every operation started so far has ended. */
    whenIdle: () => queue.idle(),
  }
}

export type ImageEditing = ReturnType<typeof useImageEditing>

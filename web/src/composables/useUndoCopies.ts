// The copies that make the changes reversible, in the undo folder below the user's cache folder:
// one taken before each recorded change, and one of each file as it was before its first change
// of the run (what restore original puts back). A change whose copy cannot be made is not made.
import { shallowRef } from 'vue'
import * as core from '../bridge/commands'
import { exists, mkdir, remove, standardFolder } from '../bridge/services'
import { errorText } from '../lib/errorText'
import { createCopyNamer } from '../lib/undoCopyNames'
import type { EditedFiles } from './useEditedFiles'
import { useLocale, type Translate } from './useLocale'

/** Below the user's cache folder. */
export const UNDO_FOLDER = '/com.yarvo.viewer/undo-cache'
/** Copies older than this are pruned at start-up. */
export const UNDO_MAX_AGE_HOURS = 24

export interface UndoCopiesOptions {
  files: Pick<EditedFiles, 'leaveIfGone' | 'changeFailed'>
  /** A short notice to the user. */
  showToast(text: string): void
  /** The interface's texts; the current language's unless given. */
  t?: Translate
  /** The clock the copies are named by. */
  now?: () => number
}

export function useUndoCopies(options: UndoCopiesOptions) {
  const { files } = options
  const t = options.t ?? useLocale().t
  const namer = createCopyNamer(options.now)
  let undoFolder: string | null = null

  /** The original copy of each file changed in this run, by the file's path. */
  const originalBackups = shallowRef<Map<string, string>>(new Map())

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

  /** The file's original copy has been put back: the next change takes a new one. */
  function forgetOriginalBackup(path: string) {
    const next = new Map(originalBackups.value)
    next.delete(path)
    originalBackups.value = next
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
      error = errorText(failure)
    }
    console.error('Backup failed:', error)
    if (await files.leaveIfGone(path)) return { copy: null, blocked: true, gone: true }
    options.showToast(`${t('undoCopyError')}: ${error}`)
    return { copy: null, blocked: true }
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
    await files.changeFailed(path, error)
  }

  return {
    initUndoCacheDir,
    originalBackups,
    makeUndoCopyPath,
    makeOriginalCopyPath,
    ensureOriginalBackup,
    forgetOriginalBackup,
    takeUndoCopy,
    discardCopy,
    changeFailed,
  }
}

export type UndoCopies = ReturnType<typeof useUndoCopies>

// The program's commands, one typed function each. Composables call these and never spell a
// command's wire name or its argument keys; every answer arrives as the record the core writes.
import { invoke } from './index'

/** The answer of the operations that only succeed or fail. */
export interface OperationResult {
  success: boolean
  error: string | null
}

/** The answer of the image edits and metadata commands: the file that now holds the result. */
export interface RotateResult {
  success: boolean
  new_path: string | null
  error: string | null
}

export interface MoveEntry {
  source: string
  destination: string
}

export interface MoveFilesResult {
  success: boolean
  /** One entry per moved file, in the order of the request's sources. */
  moved: MoveEntry[]
  error: string | null
}

/** One entry of a folder listing, in the core's order. */
export interface DirEntryInfo {
  name: string
  isFile: boolean
  isDirectory: boolean
}

/** The crop rectangle in the picture's pixels. */
export interface CropRect {
  x: number
  y: number
  width: number
  height: number
}

/** Pixel adjustments, each from -100 to 100. */
export interface Adjustments {
  brightness: number
  contrast: number
  saturation: number
}

export type FlipDirection = 'horizontal' | 'vertical'

/** The bytes of a JPEG rendition, sent as raw bytes rather than a JSON array. */
export type JpegData = Uint8Array | ArrayBuffer

// ---- answers -------------------------------------------------------------------------------

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {}
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []
}

function toOperationResult(answer: unknown): OperationResult {
  const r = record(answer)
  return { success: r.success === true, error: textOrNull(r.error) }
}

function toRotateResult(answer: unknown): RotateResult {
  const r = record(answer)
  return { success: r.success === true, new_path: textOrNull(r.new_path), error: textOrNull(r.error) }
}

function toMoveFilesResult(answer: unknown): MoveFilesResult {
  const r = record(answer)
  const moved = Array.isArray(r.moved) ? r.moved.map(record) : []
  return {
    success: r.success === true,
    moved: moved
      .filter((m) => typeof m.source === 'string' && typeof m.destination === 'string')
      .map((m) => ({ source: m.source as string, destination: m.destination as string })),
    error: textOrNull(r.error),
  }
}

/** A listing as the page keeps it: every entry with a name and both kind flags. */
export function toDirEntries(answer: unknown): DirEntryInfo[] {
  if (!Array.isArray(answer)) return []
  return answer.map((raw) => {
    const e = record(raw)
    return {
      name: typeof e.name === 'string' ? e.name : '',
      isFile: e.isFile === true,
      isDirectory: e.isDirectory === true,
    }
  })
}

function toNumberMap(answer: unknown): Record<string, number> {
  const out: Record<string, number> = {}
  for (const [key, value] of Object.entries(record(answer))) if (typeof value === 'number') out[key] = value
  return out
}

function toTextMap(answer: unknown): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [key, value] of Object.entries(record(answer))) if (typeof value === 'string') out[key] = value
  return out
}

/** Raw bytes of an answer as one byte array over the same memory. */
export function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer)
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength)
  throw new Error('read_file_bytes answered no bytes')
}

async function operation(command: string, args: Record<string, unknown>): Promise<OperationResult> {
  return toOperationResult(await invoke(command, args))
}

async function edit(command: string, args: Record<string, unknown>): Promise<RotateResult> {
  return toRotateResult(await invoke(command, args))
}

// ---- debug log and start-up ------------------------------------------------------------------

/** Appends one line to the program's debug log. */
export async function logDebug(message: string): Promise<void> {
  await invoke('log_debug', { message })
}

/** The file handed to the program before the page asked, or null; asking clears it. */
export async function getPendingFile(): Promise<string | null> {
  return textOrNull(await invoke('get_pending_file'))
}

// ---- files and folders -----------------------------------------------------------------------

/** The folder's entries; rejects with the system error text when it cannot be listed. */
export async function readDirectory(path: string): Promise<DirEntryInfo[]> {
  return toDirEntries(await invoke('read_directory', { path }))
}

/** The file's bytes exactly as read; rejects with the system error text. */
export async function readFileBytes(path: string): Promise<Uint8Array> {
  return toBytes(await invoke('read_file_bytes', { path }))
}

export async function fileExists(path: string): Promise<boolean> {
  return (await invoke('file_exists', { path })) === true
}

export async function isHidden(path: string): Promise<boolean> {
  return (await invoke('is_hidden', { path })) === true
}

/** The hidden ones among the paths. */
export async function getHiddenPaths(paths: readonly string[]): Promise<string[]> {
  return texts(await invoke('get_hidden_paths', { paths: [...paths] }))
}

/** Path → size in bytes, for the paths that could be read. */
export async function getFileSizes(paths: readonly string[]): Promise<Record<string, number>> {
  return toNumberMap(await invoke('get_file_sizes', { paths: [...paths] }))
}

export async function moveFiles(sources: readonly string[], destinationDir: string): Promise<MoveFilesResult> {
  return toMoveFilesResult(await invoke('move_files', { sources: [...sources], destinationDir }))
}

export function deleteToTrash(path: string): Promise<OperationResult> {
  return operation('delete_to_trash', { path })
}

// ---- undo copies -----------------------------------------------------------------------------

export function backupFile(source: string, dest: string): Promise<OperationResult> {
  return operation('backup_file', { source, dest })
}

export function restoreFile(source: string, dest: string): Promise<OperationResult> {
  return operation('restore_file', { source, dest })
}

export function cleanupUndoCache(cacheDir: string, maxAgeHours: number): Promise<OperationResult> {
  return operation('cleanup_undo_cache', { cacheDir, maxAgeHours })
}

// ---- folder bookmarks ------------------------------------------------------------------------

export async function hasBookmark(path: string): Promise<boolean> {
  return (await invoke('has_bookmark', { path })) === true
}

export function saveBookmark(path: string): Promise<OperationResult> {
  return operation('save_bookmark', { path })
}

export function removeBookmark(path: string): Promise<OperationResult> {
  return operation('remove_bookmark', { path })
}

export function restoreBookmarks(): Promise<OperationResult> {
  return operation('restore_bookmarks', {})
}

export async function getBookmarkedPaths(): Promise<string[]> {
  return texts(await invoke('get_bookmarked_paths'))
}

// ---- thumbnails and printing -----------------------------------------------------------------

/** Source path → thumbnail path, for the sources that have one. */
export async function generateThumbnails(
  paths: readonly string[],
  cacheDir: string,
  thumbnailSize: number,
): Promise<Record<string, string>> {
  return toTextMap(await invoke('generate_thumbnails', { paths: [...paths], cacheDir, thumbnailSize }))
}

export function printImage(path: string): Promise<OperationResult> {
  return operation('print_image', { path })
}

// ---- in-place edits --------------------------------------------------------------------------

export function rotateImage(path: string, degrees: number): Promise<RotateResult> {
  return edit('rotate_image', { path, degrees })
}

export function flipImage(path: string, direction: FlipDirection): Promise<RotateResult> {
  return edit('flip_image', { path, direction })
}

export function cropImage(path: string, rect: CropRect): Promise<RotateResult> {
  return edit('crop_image', { path, x: rect.x, y: rect.y, width: rect.width, height: rect.height })
}

export function adjustImage(path: string, adjustments: Adjustments): Promise<RotateResult> {
  const { brightness, contrast, saturation } = adjustments
  return edit('adjust_image', { path, brightness, contrast, saturation })
}

export function filterImage(path: string, filterType: string, intensity: number): Promise<RotateResult> {
  return edit('filter_image', { path, filterType, intensity })
}

// ---- edits of a HEIC picture, written as a JPEG beside it ------------------------------------

export function rotateHeicToJpeg(path: string, degrees: number, jpegData: JpegData): Promise<RotateResult> {
  return edit('rotate_heic_to_jpeg', { path, degrees, jpegData })
}

export function flipHeicToJpeg(path: string, direction: FlipDirection, jpegData: JpegData): Promise<RotateResult> {
  return edit('flip_heic_to_jpeg', { path, direction, jpegData })
}

export function cropHeicToJpeg(path: string, rect: CropRect, jpegData: JpegData): Promise<RotateResult> {
  return edit('crop_heic_to_jpeg', { path, x: rect.x, y: rect.y, width: rect.width, height: rect.height, jpegData })
}

export function adjustHeicToJpeg(path: string, adjustments: Adjustments, jpegData: JpegData): Promise<RotateResult> {
  const { brightness, contrast, saturation } = adjustments
  return edit('adjust_heic_to_jpeg', { path, brightness, contrast, saturation, jpegData })
}

export function filterHeicToJpeg(
  path: string,
  filterType: string,
  intensity: number,
  jpegData: JpegData,
): Promise<RotateResult> {
  return edit('filter_heic_to_jpeg', { path, filterType, intensity, jpegData })
}

// ---- metadata --------------------------------------------------------------------------------

export function stripExif(path: string): Promise<RotateResult> {
  return edit('strip_exif', { path })
}

/** Writes the changed tags; a null value removes its tag. */
export function editExif(path: string, changes: Record<string, string | null>): Promise<RotateResult> {
  return edit('edit_exif', { path, changes })
}

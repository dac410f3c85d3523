// Typed wrappers over the host's built-in services. Each names its operation of the permission
// set; the host checks every request against it.
import { listen, service } from './index'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  directory?: boolean
  filters?: DialogFilter[]
  title?: string
  defaultPath?: string
}

/** Open-file or choose-folder dialog: the chosen path, or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  return service<string | null>('dialog:open', { ...options })
}

export interface AskOptions {
  title?: string
  kind?: 'info' | 'warning' | 'error'
  okLabel?: string
  cancelLabel?: string
}

/** Yes/no message box: true for yes. */
export function ask(message: string, options: AskOptions = {}): Promise<boolean> {
  return service<boolean>('dialog:ask', { message, ...options })
}

/** A message box with one button. */
export function message(text: string, options: Omit<AskOptions, 'cancelLabel'> = {}): Promise<void> {
  return service<void>('dialog:message', { message: text, ...options })
}

/**
 * The button labels of the page's alerts and confirmations, which the host shows as its own
 * dialogs: named again whenever the interface language changes.
 */
export function setDialogLabels(okLabel: string, cancelLabel: string): Promise<void> {
  return service<void>('dialog:set_labels', { okLabel, cancelLabel })
}

/** Where the stage lays its picture, in page pixels: the box it fits a picture in, as distances from the window's edges. */
export interface StageArea {
  windowWidth: number
  windowHeight: number
  left: number
  top: number
  right: number
  bottom: number
  /** A picture smaller than the box is scaled up to it (fit mode). */
  upscale: boolean
  /** Device pixels per page pixel. */
  ratio: number
  /** The page's background, "#rrggbb": the window shows it under the photo before the page is there. */
  background?: string
}

/**
 * The page's stage is on screen, laid out as `area` says (null: there is no stage): the window
 * stops drawing the launch's photo over it, and the next launch draws its photo there.
 */
export function reportStageArea(area: StageArea | null): Promise<void> {
  return service<void>('window:stage_area', { area })
}

/** The start screen is on screen, complete: the window keeps its picture for a launch with nothing to open. */
export function keepEmptyScreen(): Promise<void> {
  return service<void>('window:empty_screen')
}

export type StandardFolder =
  | 'cache'
  | 'home'
  | 'desktop'
  | 'documents'
  | 'pictures'
  | 'downloads'
  | 'volumes'

/**
 * The user's standard folders; never fails (falls back to folders below HOME). "volumes" is the
 * folder that holds mounted volumes: /run/media/$USER when it exists, else /media/$USER.
 */
export function standardFolder(which: StandardFolder): Promise<string> {
  return service<string>('path:resolve_directory', { directory: which })
}

/**
 * A path made absolute against the program's working folder and normal ("." and ".." taken out):
 * a path handed on the command line may be relative to the folder the program was started in.
 */
export function resolvePath(path: string): Promise<string> {
  return service<string>('path:resolve', { path })
}

// ---- files (reading, listing, existence anywhere; writing, creating, removing in the cache) --

export async function readFile(path: string): Promise<Uint8Array> {
  return new Uint8Array(await service<ArrayBuffer>('fs:read_file', { path }))
}

export function writeFile(path: string, data: Uint8Array): Promise<void> {
  return service<void>('fs:write_file', { path, data })
}

export function exists(path: string): Promise<boolean> {
  return service<boolean>('fs:exists', { path })
}

export interface FileStat {
  /** Byte length of the file. */
  size: number
  /** Last modification, milliseconds since 1970 (may carry a fraction). */
  mtimeMs: number
}

/** Size and modification time of a file (following symbolic links). */
export function stat(path: string): Promise<FileStat> {
  return service<FileStat>('fs:stat', { path })
}

export function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return service<void>('fs:mkdir', { path, recursive: options.recursive ?? false })
}

export function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return service<void>('fs:remove', { path, recursive: options.recursive ?? false })
}

// ---- application, window, process ------------------------------------------------------------

export function getVersion(): Promise<string> {
  return service<string>('app:version')
}

export function getName(): Promise<string> {
  return service<string>('app:name')
}

/** Switches full screen; resolves once the window has changed state. */
export function setFullscreen(fullscreen: boolean): Promise<void> {
  return service<void>('window:set_fullscreen', { fullscreen })
}

export function isFullscreen(): Promise<boolean> {
  return service<boolean>('window:is_fullscreen')
}

/** Focus of the page's own window: true on gaining it, false on losing it. */
export function onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
  return listen<boolean>('window-focus', (e) => handler(e.payload))
}

/** Full-screen state of the window, also when the window manager changes it. */
export function onFullscreenChanged(handler: (fullscreen: boolean) => void): Promise<() => void> {
  return listen<boolean>('window-fullscreen', (e) => handler(e.payload))
}

export function relaunch(): Promise<void> {
  return service<void>('process:restart')
}

export function exit(code = 0): Promise<void> {
  return service<void>('process:exit', { code })
}

// ---- updates -----------------------------------------------------------------------------------

/** A newer release that the update feed offers. */
export interface Update {
  version: string
  currentVersion: string
  /** Publication date as the feed gives it (may be empty). */
  date: string
  /** Release notes, plain text (may be empty). */
  body: string
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

/**
 * Asks the update feed: the newer release, or null when there is none. Rejects with the
 * service's failure text, which contains "No updater endpoints" when the build names no feed.
 */
export function checkUpdate(): Promise<Update | null> {
  return service<Update | null>('updater:check')
}

let downloadCount = 0

/**
 * Downloads the release that the last check offered, has the host verify its signature and
 * install it over the program, reporting the download's progress to `onEvent`. Resolves once
 * the new version is installed (relaunch to start it); rejects with the failure text.
 */
export async function downloadAndInstall(
  update: Pick<Update, 'version'>,
  onEvent: (event: DownloadEvent) => void = () => {},
): Promise<void> {
  const channel = `update-download-${++downloadCount}`
  let finished!: () => void
  const finishedSeen = new Promise<void>((resolve) => (finished = resolve))
  const stop = await listen<DownloadEvent>(channel, (e) => {
    onEvent(e.payload)
    if (e.payload.event === 'Finished') finished()
  })
  try {
    await service<void>('updater:download_and_install', { channel, version: update.version })
    // The host sends "Finished" before it answers a successful installation: let it arrive.
    await finishedSeen
  } finally {
    stop()
  }
}

/**
 * The core's rendition of a picture the web view cannot draw (a TIFF, a HEIC): a JPEG or a PNG
 * at the source's size, kept in the cache folder while its source is unchanged.
 */
export async function pictureRendition(path: string): Promise<Uint8Array> {
  return new Uint8Array(await service<ArrayBuffer>('image:rendition', { path }))
}

/** A photo made small enough for the stage by the core, with the photo's own size. */
export interface ScreenCopy {
  /** The photo's size as the web view shows it (turned by its EXIF orientation). */
  natural: { width: number; height: number }
  /** The copy, fitted inside the box asked for; null when the photo is not clearly larger than it. */
  jpeg: Uint8Array | null
  /** The copy's size in pixels (0 × 0 without one). */
  size: { width: number; height: number }
}

/**
 * The core's screen copy of a photo fitted inside width × height device pixels, made while the
 * photo is decoded at a reduced size. The answer is the natural width and height and the copy's
 * width and height (32 bits each, most significant byte first), then the copy's JPEG bytes, if any.
 */
export async function screenCopy(path: string, width: number, height: number): Promise<ScreenCopy> {
  const answer = new Uint8Array(await service<ArrayBuffer>('image:screen_copy', { path, width, height }))
  if (answer.length < 16) throw new Error('the screen copy of ' + path + ' came without its size')
  const view = new DataView(answer.buffer, answer.byteOffset, 16)
  return {
    natural: { width: view.getUint32(0), height: view.getUint32(4) },
    size: { width: view.getUint32(8), height: view.getUint32(12) },
    jpeg: answer.length > 16 ? answer.subarray(16) : null,
  }
}

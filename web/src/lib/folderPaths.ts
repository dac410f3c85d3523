// Path rules, image extensions and the building of the image list from a folder listing.
// Pure functions: shared by the folder browser, the folder tree and the image loader.
import type { DirEntryInfo } from '../bridge/commands'
import { extensionOf, HEIC_EXTENSIONS, RAW_EXTENSIONS } from './imageNames'

/** One image of the page's list; `path` is its identity everywhere in the page. */
export interface ImageItem {
  name: string
  path: string
}

/** One entry of a folder listing as the page keeps it (unsorted, in the core's order). */
export type ListingEntry = DirEntryInfo

export const imageExtensions: readonly string[] = [
  'jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'svg', 'avif', 'ico',
  ...HEIC_EXTENSIONS,
  'tiff', 'tif',
  ...RAW_EXTENSIONS,
]

export function isImageName(name: string): boolean {
  return name !== '' && imageExtensions.includes(extensionOf(name))
}

/** Removes one trailing "/", never from "/" itself. */
export function normalizeFolder(path: string): string {
  return path !== '/' && path.endsWith('/') ? path.slice(0, -1) : path
}

/** The folder and the name joined by one "/". */
export function joinPath(folder: string, name: string): string {
  return folder === '/' ? `/${name}` : `${folder}/${name}`
}

/** The text before the last "/", or "/" when that is empty. */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/')
  return cut <= 0 ? '/' : path.slice(0, cut)
}

/** The text after the last "/". */
export function nameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1)
}

/** Whether `path` is `folder` itself or lies below it (a path-boundary test, not a prefix test). */
export function isInsideFolder(path: string, folder: string): boolean {
  const base = normalizeFolder(folder)
  if (base === '/') return path.startsWith('/')
  return path === base || path.startsWith(base + '/')
}

// Names are ordered like the system orders them: the web view's languages (the host hands it
// the system's; C/POSIX arrives as en-US) with default collation options, so there is no numeric
// ordering: "img10.jpg" sorts before "img2.jpg".
let collator: Intl.Collator | null = null
let collatorKey = ''

function systemLanguages(): string[] {
  if (typeof navigator === 'undefined') return []
  const list = navigator.languages?.length ? [...navigator.languages] : [navigator.language]
  return list.filter((l) => typeof l === 'string' && l !== '')
}

/** The collator of the web view's languages as they are now (made again when they change). */
function nameCollator(): Intl.Collator {
  const languages = systemLanguages()
  const key = languages.join(',')
  if (!collator || key !== collatorKey) {
    try {
      collator = new Intl.Collator(languages.length ? languages : undefined)
    } catch {
      collator = new Intl.Collator()
    }
    collatorKey = key
  }
  return collator
}

export function compareNames(a: string, b: string): number {
  return nameCollator().compare(a, b)
}

/** The listing's images as `ImageItem`s of `folder`, sorted by name (the languages are looked up
 *  once for the whole sort, not for each comparison). */
export function buildImageList(folder: string, entries: readonly ListingEntry[]): ImageItem[] {
  const order = nameCollator()
  return entries
    .filter((e) => isImageName(e.name))
    .map((e) => ({ name: e.name, path: joinPath(folder, e.name) }))
    .sort((a, b) => order.compare(a.name, b.name))
}

/** The folder that holds a user's mounted volumes: /run/media/<user> when it exists, else /media/<user>. */
export function volumesFolderFor(user: string, runMediaExists: boolean): string {
  return runMediaExists ? `/run/media/${user}` : `/media/${user}`
}

// Narrowing the image list by name, extension and size. Pure functions: the search panel, the
// toolbar and everything that shows the filtered list work from their results.
import type { MessageKey } from '../i18n'
import type { ImageItem } from './folderPaths'
import { extensionOf } from './imageNames'

export interface SizePreset {
  value: 'all' | 'small' | 'medium' | 'large' | 'veryLarge' | 'huge'
  min: number | null
  max: number | null
  /** Dictionary key of its label. */
  label: MessageKey
}

const KB = 1024
const MB = 1024 * 1024

/** The size filter's only settings, in the order the panel lists them. Both bounds are inclusive. */
export const SIZE_PRESETS: readonly SizePreset[] = [
  { value: 'all', min: null, max: null, label: 'allSizes' },
  { value: 'small', min: null, max: 100 * KB, label: 'sizeSmall' },
  { value: 'medium', min: null, max: MB, label: 'sizeMedium' },
  { value: 'large', min: MB, max: 5 * MB, label: 'sizeLarge' },
  { value: 'veryLarge', min: 5 * MB, max: null, label: 'sizeVeryLarge' },
  { value: 'huge', min: 10 * MB, max: null, label: 'sizeHuge' },
]

/** The preset whose two bounds are exactly these, if any. */
export function presetFor(min: number | null, max: number | null): SizePreset | undefined {
  return SIZE_PRESETS.find((p) => p.min === min && p.max === max)
}

/** Whether any of the three filters is set. */
export function isFilterActive(
  query: string,
  extensions: ReadonlySet<string>,
  min: number | null,
  max: number | null,
): boolean {
  return query !== '' || extensions.size > 0 || min !== null || max !== null
}

/**
 * Text folded for a name search: the default lower-case mapping, then one normalisation form, so
 * that a name stored decomposed ("e" + combining accent) and a query typed precomposed meet.
 */
export function foldForSearch(text: string): string {
  return text.toLowerCase().normalize('NFC')
}

// Each item's folded name, worked out once per item: the search runs at every keystroke.
const foldedNames = new WeakMap<ImageItem, string>()

function foldedName(image: ImageItem): string {
  let folded = foldedNames.get(image)
  if (folded === undefined) {
    folded = foldForSearch(image.name)
    foldedNames.set(image, folded)
  }
  return folded
}

function hasOwn(record: Readonly<Record<string, number>>, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key)
}

/**
 * The images that pass all three filters, in their order. With no filter set, the list itself.
 * The name filter looks at the file name only; an image without a known size passes the size filter.
 */
export function filterImages<T extends ImageItem>(
  images: readonly T[],
  query: string,
  extensions: ReadonlySet<string>,
  min: number | null,
  max: number | null,
  sizes: Readonly<Record<string, number>>,
): readonly T[] {
  if (!isFilterActive(query, extensions, min, max)) return images
  const needle = query === '' ? '' : foldForSearch(query)
  return images.filter((image) => {
    if (needle !== '' && !foldedName(image).includes(needle)) return false
    if (extensions.size > 0 && !extensions.has(extensionOf(image.path))) return false
    if ((min !== null || max !== null) && hasOwn(sizes, image.path)) {
      const size = sizes[image.path]
      if (min !== null && size < min) return false
      if (max !== null && size > max) return false
    }
    return true
  })
}

/** The distinct non-empty extensions of the images' paths, in code-unit order. */
export function collectExtensions(images: readonly ImageItem[]): string[] {
  const found = new Set<string>()
  for (const image of images) {
    const ext = extensionOf(image.path)
    if (ext !== '') found.add(ext)
  }
  return [...found].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

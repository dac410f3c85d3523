// The metadata reader, loaded on first use: the page's first frame does not wait for it.
import type ExifReaderModule from 'exifreader'

type ExifReader = typeof ExifReaderModule

let reader: Promise<ExifReader> | null = null

export function loadExifReader(): Promise<ExifReader> {
  if (!reader) {
    reader = import('exifreader').then((m) => (m.default ?? m) as ExifReader)
    reader.catch(() => (reader = null))
  }
  return reader
}

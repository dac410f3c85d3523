// A cache file made in the page carries the size and modification time of the file it was made from,
// in a JPEG comment segment, so that a cache entry is never taken for a newer file of the same name.

export interface SourceStamp {
  size: number
  mtimeMs: number
}

const PREFIX = 'yarvo-source '

function stampText(stamp: SourceStamp): string {
  return `${PREFIX}${stamp.size} ${stamp.mtimeMs}`
}

/** The JPEG with a comment segment holding the stamp, placed after SOI (and after JFIF's APP0). */
export function addStamp(jpeg: Uint8Array, stamp: SourceStamp): Uint8Array {
  if (jpeg.length < 4 || jpeg[0] !== 0xff || jpeg[1] !== 0xd8) return jpeg
  let at = 2
  if (jpeg[2] === 0xff && jpeg[3] === 0xe0 && jpeg.length >= 6) {
    const end = 4 + ((jpeg[4] << 8) | jpeg[5])
    if (end <= jpeg.length) at = end
  }
  const text = new TextEncoder().encode(stampText(stamp))
  const segment = new Uint8Array(4 + text.length)
  segment.set([0xff, 0xfe, ((text.length + 2) >> 8) & 0xff, (text.length + 2) & 0xff])
  segment.set(text, 4)
  const out = new Uint8Array(jpeg.length + segment.length)
  out.set(jpeg.subarray(0, at))
  out.set(segment, at)
  out.set(jpeg.subarray(at), at + segment.length)
  return out
}

/** The stamp of a JPEG, or null when it has none (looked for in the segments before the scan). */
export function readStamp(jpeg: Uint8Array): SourceStamp | null {
  if (jpeg.length < 4 || jpeg[0] !== 0xff || jpeg[1] !== 0xd8) return null
  let at = 2
  while (at + 4 <= jpeg.length && jpeg[at] === 0xff) {
    const marker = jpeg[at + 1]
    if (marker === 0xda || marker === 0xd9) return null
    const length = (jpeg[at + 2] << 8) | jpeg[at + 3]
    if (length < 2 || at + 2 + length > jpeg.length) return null
    if (marker === 0xfe) {
      const text = new TextDecoder().decode(jpeg.subarray(at + 4, at + 2 + length))
      if (text.startsWith(PREFIX)) {
        const [size, mtimeMs] = text.slice(PREFIX.length).split(' ').map(Number)
        if (Number.isFinite(size) && Number.isFinite(mtimeMs)) return { size, mtimeMs }
      }
    }
    at += 2 + length
  }
  return null
}

export function sameStamp(a: SourceStamp, b: SourceStamp): boolean {
  return a.size === b.size && a.mtimeMs === b.mtimeMs
}

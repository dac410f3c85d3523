// Geometry of the thumbnail strip: computed from the tile size and the gap, never measured; which
// tiles lie near the view, the only ones drawn; and the wait before its tiles are first drawn.

export const TILE_GAP = 8
/** Space between the row's edges and its first and last tiles. */
export const STRIP_PADDING = 10
/** Tiles drawn beyond each edge of the view, so that a scroll never shows an empty stretch. */
export const STRIP_OVERSCAN = 12

/** Side of a tile for a strip of the given height. */
export function tileSizeFor(height: number): number {
  return Math.max(40, height - 20)
}

/** Scroll position that centres tile i in a row of the given client width. */
export function scrollTargetFor(index: number, tileSize: number, rowWidth: number): number {
  const step = tileSize + TILE_GAP
  return index * step - rowWidth / 2 + step / 2
}

/** Where tile i starts, from the first tile's left edge. */
export function tileOffset(index: number, tileSize: number): number {
  return index * (tileSize + TILE_GAP)
}

/** Width taken by `count` tiles and the gaps between them. */
export function stripLength(count: number, tileSize: number): number {
  return count > 0 ? count * (tileSize + TILE_GAP) - TILE_GAP : 0
}

/**
 * The tile positions to draw, [first, end), for a row scrolled to `scrollLeft` and `viewWidth` px
 * wide: every tile that reaches into the view and `overscan` more on each side.
 */
export function stripRange(
  count: number,
  tileSize: number,
  scrollLeft: number,
  viewWidth: number,
  overscan = STRIP_OVERSCAN,
): { first: number; end: number } {
  if (count <= 0) return { first: 0, end: 0 }
  const step = tileSize + TILE_GAP
  const left = scrollLeft - STRIP_PADDING
  const firstSeen = Math.floor(left / step)
  const lastSeen = Math.floor((left + Math.max(0, viewWidth)) / step)
  const first = Math.min(count, Math.max(0, firstSeen - overscan))
  const end = Math.max(first, Math.min(count, lastSeen + 1 + overscan))
  return { first, end }
}

// Geometry of the thumbnail strip: computed from the tile size and the gap, never measured.

export const TILE_GAP = 8

/** Side of a tile for a strip of the given height. */
export function tileSizeFor(height: number): number {
  return Math.max(40, height - 20)
}

/** Scroll position that centres tile i in a row of the given client width. */
export function scrollTargetFor(index: number, tileSize: number, rowWidth: number): number {
  const step = tileSize + TILE_GAP
  return index * step - rowWidth / 2 + step / 2
}

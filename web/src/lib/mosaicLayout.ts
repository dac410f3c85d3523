// Geometry of the mosaic grid: as many columns as fit at 150 px, sharing the width, 16 px apart,
// square tiles; and which rows lie near the view, the only ones drawn.

export const MOSAIC_MIN_TILE = 150
export const MOSAIC_GAP = 16
export const MOSAIC_PADDING_TOP = 60
export const MOSAIC_PADDING_SIDE = 20
/** Rows drawn beyond each edge of the view, so that a scroll never shows an empty band. */
export const MOSAIC_OVERSCAN_ROWS = 2

export interface MosaicGeometry {
  columns: number
  /** Side of a tile, px. */
  tile: number
  /** Distance from one row's top to the next one's. */
  pitch: number
  rows: number
  /** Height of the whole grid. */
  height: number
}

export function mosaicGeometry(innerWidth: number, count: number): MosaicGeometry {
  const width = Math.max(0, innerWidth)
  const columns = Math.max(1, Math.floor((width + MOSAIC_GAP) / (MOSAIC_MIN_TILE + MOSAIC_GAP)))
  const tile = Math.max(1, (width - MOSAIC_GAP * (columns - 1)) / columns)
  const pitch = tile + MOSAIC_GAP
  const rows = Math.ceil(count / columns)
  return { columns, tile, pitch, rows, height: rows === 0 ? 0 : rows * pitch - MOSAIC_GAP }
}

/**
 * The range of image positions to draw, [first, end), for a view that shows the grid from `top`
 * (px below the grid's top edge, negative while the grid starts lower) over `viewHeight` px.
 */
export function visibleRange(
  geometry: MosaicGeometry,
  count: number,
  top: number,
  viewHeight: number,
  overscan = MOSAIC_OVERSCAN_ROWS,
): { first: number; end: number } {
  if (count === 0) return { first: 0, end: 0 }
  const firstRow = Math.max(0, Math.floor(top / geometry.pitch) - overscan)
  const lastRow = Math.min(geometry.rows - 1, Math.floor((top + Math.max(0, viewHeight)) / geometry.pitch) + overscan)
  if (lastRow < firstRow) return { first: 0, end: 0 }
  return { first: firstRow * geometry.columns, end: Math.min(count, (lastRow + 1) * geometry.columns) }
}

/** Where a tile stands in the grid. */
export function tilePosition(geometry: MosaicGeometry, index: number): { left: number; top: number } {
  const row = Math.floor(index / geometry.columns)
  const column = index % geometry.columns
  return { left: column * geometry.pitch, top: row * geometry.pitch }
}

/** The scroll position that puts a tile's middle in the view's vertical middle (never negative). */
export function centredScrollTop(
  geometry: MosaicGeometry,
  index: number,
  gridTop: number,
  viewHeight: number,
): number {
  const { top } = tilePosition(geometry, index)
  return Math.max(0, gridTop + top + geometry.tile / 2 - viewHeight / 2)
}

// The five operations on an image's pixels, and the fields by which a history entry records one.
import type { Adjustments, FlipDirection } from '../bridge/commands'
import type { Selection } from './cropGeometry'
import type { FilterType } from './pixelPreview'

export type PixelOp =
  | { type: 'rotate'; degrees: number }
  | { type: 'flip'; direction: FlipDirection }
  | { type: 'crop'; rect: Selection }
  | { type: 'adjust'; values: Adjustments }
  | { type: 'filter'; filterType: FilterType; intensity: number }

/** The data fields of a recorded change: the one its operation fills. */
export interface PixelOpFields {
  degrees?: number
  direction?: FlipDirection
  cropData?: Selection
  adjustData?: Adjustments
  filterData?: { filterType: FilterType; intensity: number }
}

/** The entry's data field for an operation. */
export function entryData(op: PixelOp): PixelOpFields {
  switch (op.type) {
    case 'rotate':
      return { degrees: op.degrees }
    case 'flip':
      return { direction: op.direction }
    case 'crop':
      return { cropData: { ...op.rect } }
    case 'adjust':
      return { adjustData: { ...op.values } }
    case 'filter':
      return { filterData: { filterType: op.filterType, intensity: op.intensity } }
  }
}

/** The operation an entry recorded, or null when the entry lacks its data. */
export function entryOp(entry: { type: string } & PixelOpFields): PixelOp | null {
  switch (entry.type) {
    case 'rotate':
      return entry.degrees === undefined ? null : { type: 'rotate', degrees: entry.degrees }
    case 'flip':
      return entry.direction === undefined ? null : { type: 'flip', direction: entry.direction }
    case 'crop':
      return entry.cropData ? { type: 'crop', rect: { ...entry.cropData } } : null
    case 'adjust':
      return entry.adjustData ? { type: 'adjust', values: { ...entry.adjustData } } : null
    case 'filter':
      return entry.filterData ? { type: 'filter', ...entry.filterData } : null
    default:
      return null
  }
}

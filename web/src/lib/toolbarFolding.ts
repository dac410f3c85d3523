// Which parts of the toolbar fold into its More actions menu in a toolbar of a given width: the
// parts give way one at a time in the order of their rank (the lowest first) until the rest fits,
// so that no control is ever drawn over another or cut off.

export interface ToolbarPart {
  name: string
  /** Its width as drawn, px. */
  width: number
  /** The left or the right group of the toolbar. */
  group: 'left' | 'right'
  /** A separator stands before it when a part of its group is shown before it. */
  separated: boolean
  /** Its place in the folding order (the lowest folds first); null for a part that never folds. */
  rank: number | null
}

/** Space between two parts of a group, px (the groups' gap). */
export const PART_GAP = 2
/** A separator with its margins and the gap after it, px. */
export const SEPARATOR_SPACE = 13 + PART_GAP

/** The width the shown parts take, separators and gaps included. */
export function partsWidth(parts: readonly ToolbarPart[], folded: ReadonlySet<string>): number {
  let total = 0
  for (const group of ['left', 'right'] as const) {
    let any = false
    for (const part of parts) {
      if (part.group !== group || folded.has(part.name)) continue
      if (any && part.separated) total += SEPARATOR_SPACE
      total += part.width + (any ? PART_GAP : 0)
      any = true
    }
  }
  return total
}

/** The parts folded into the menu for `available` px of toolbar. */
export function foldedParts(parts: readonly ToolbarPart[], available: number): Set<string> {
  const folded = new Set<string>()
  const order = parts.filter((p) => p.rank !== null).sort((a, b) => a.rank! - b.rank!)
  for (const part of order) {
    if (partsWidth(parts, folded) <= available) break
    folded.add(part.name)
  }
  return folded
}

// Where a pop-up (a context menu, the More actions menu) stands so that all of it lies inside the
// window: beside its anchor where it fits, else on the other side (pushed in from the window's
// edge where neither side is wide enough); one too tall for either side of its anchor is cut to
// the roomier side and scrolls.
import type { ObjectDirective } from 'vue'

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

export interface Extent {
  width: number
  height: number
}

export interface Placement {
  left: number
  top: number
  /** The height the pop-up is cut to (it scrolls), or null when it fits whole. */
  maxHeight: number | null
}

/** Room kept between a pop-up and the window's edges, px. */
export const POPUP_MARGIN = 4

/**
 * A pop-up of size `popup` for an anchor box (a point is a box of no size) in a window of size
 * `view`. It opens below the anchor, and with `align` 'start' from the anchor's left edge
 * rightwards, with 'end' from its right edge leftwards; it turns to the other side where it does
 * not fit. It never covers its anchor.
 */
export function placePopup(anchor: Box, popup: Extent, view: Extent, align: 'start' | 'end' = 'start'): Placement {
  const m = POPUP_MARGIN
  const right = anchor.left + anchor.width
  const rightwards = anchor.left
  const leftwards = right - popup.width
  let left = align === 'start' ? rightwards : leftwards
  if (align === 'start' && left + popup.width > view.width - m) left = leftwards
  if (align === 'end' && left < m) left = rightwards
  left = Math.max(m, Math.min(left, view.width - m - popup.width))

  // A point on the window's edge (or past it) opens as from just inside it.
  const top = Math.min(anchor.top, view.height - m)
  const bottom = Math.max(anchor.top + anchor.height, m)
  const below = view.height - m - bottom
  const above = top - m
  if (popup.height <= below) return { left, top: bottom, maxHeight: null }
  if (popup.height <= above) return { left, top: top - popup.height, maxHeight: null }
  // Too tall for either side: on the roomier one, cut to its room (it scrolls).
  if (below >= above) return { left, top: bottom, maxHeight: Math.max(0, below) }
  return { left, top: m, maxHeight: Math.max(0, above) }
}

/** A point as an anchor box. */
export function pointBox(x: number, y: number): Box {
  return { left: x, top: y, width: 0, height: 0 }
}

/**
 * Places a pop-up element that is drawn `position: fixed` by `placePopup`, measuring it as it is
 * laid out now and the window it lies in.
 */
export function placePopupElement(element: HTMLElement, anchor: Box, align: 'start' | 'end' = 'start'): void {
  element.style.maxHeight = ''
  const size = { width: element.offsetWidth, height: element.offsetHeight }
  const view = { width: window.innerWidth, height: window.innerHeight }
  const place = placePopup(anchor, size, view, align)
  element.style.left = `${place.left}px`
  element.style.top = `${place.top}px`
  element.style.maxHeight = place.maxHeight === null ? '' : `${place.maxHeight}px`
}

/** What `v-popup-at` is given: the anchor box, and the side it opens from (the left by default). */
export interface PopupAnchor {
  anchor: Box
  align?: 'start' | 'end'
}

/**
 * Places a `position: fixed` pop-up inside the window each time it is drawn (its first frame and
 * every change of its contents), before it is painted.
 */
export const vPopupAt: ObjectDirective<HTMLElement, PopupAnchor> = {
  mounted: (el, { value }) => placePopupElement(el, value.anchor, value.align),
  updated: (el, { value }) => placePopupElement(el, value.anchor, value.align),
}

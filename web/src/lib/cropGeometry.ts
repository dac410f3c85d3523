// The crop box in display pixels (the picture as shown, W × H, origin at its top-left corner):
// its first place, fitting to a ratio, drawing, moving and corner drags, and its mapping to the
// picture's own pixels. Pure functions; the box may hold fractional values.

export interface Selection {
  x: number
  y: number
  width: number
  height: number
}

export interface Size {
  width: number
  height: number
}

export type CropHandle = 'move' | 'nw' | 'ne' | 'sw' | 'se'

/** null is free; -1 stands for the picture's own ratio. */
export type CropRatio = number | null

/** Smallest side, display pixels, that a corner drag leaves. */
export const MIN_CORNER_BOX = 10

/** The first box: 80 % of each side, centred. */
export function initialSelection(W: number, H: number): Selection {
  return { x: (W - 0.8 * W) / 2, y: (H - 0.8 * H) / 2, width: 0.8 * W, height: 0.8 * H }
}

/** The same part of the picture, shown now at W × H instead of W0 × H0. */
export function rescaleSelection(s: Selection, W0: number, H0: number, W: number, H: number): Selection {
  const sx = W / W0
  const sy = H / H0
  return { x: s.x * sx, y: s.y * sy, width: s.width * sx, height: s.height * sy }
}

/** The wanted width / height; -1 becomes the picture's own ratio. */
export function resolveRatio(ratio: number, imageSize: Size): number {
  return ratio === -1 ? imageSize.width / imageSize.height : ratio
}

/** The box fitted to ratio R around its centre, keeping its width unless the picture is too small. */
export function fitSelectionToRatio(s: Selection, R: number, W: number, H: number): Selection {
  const cx = s.x + s.width / 2
  const cy = s.y + s.height / 2
  let w = s.width
  let h = w / R
  if (h > H) {
    h = H
    w = h * R
  }
  if (w > W) {
    w = W
    h = w / R
  }
  let x = cx - w / 2
  let y = cy - h / 2
  if (x < 0) x = 0
  if (y < 0) y = 0
  if (x + w > W) x = W - w
  if (y + h > H) y = H - h
  return { x, y, width: w, height: h }
}

const signOf = (v: number) => (v < 0 ? -1 : 1)

/** Cuts a box at the picture's edges (which can break its ratio). */
function cutAtEdges(x: number, y: number, w: number, h: number, W: number, H: number): Selection {
  if (x < 0) {
    w += x
    x = 0
  }
  if (y < 0) {
    h += y
    y = 0
  }
  if (x + w > W) w = W - x
  if (y + h > H) h = H - y
  return { x, y, width: w, height: h }
}

/** A box drawn from the anchor (start.x, start.y) by the pointer's move (dx, dy). */
export function drawSelection(
  start: Selection,
  dx: number,
  dy: number,
  R: number | null,
  W: number,
  H: number,
): Selection {
  let a = dx
  let b = dy
  if (R !== null) {
    if (Math.abs(a) / R > Math.abs(b)) b = signOf(b) * (Math.abs(a) / R)
    else a = signOf(a) * Math.abs(b) * R
  }
  let x = start.x
  let y = start.y
  let w = a
  let h = b
  if (w < 0) {
    x += w
    w = -w
  }
  if (h < 0) {
    y += h
    h = -h
  }
  const cut = cutAtEdges(x, y, w, h, W, H)
  return { ...cut, width: Math.max(1, cut.width), height: Math.max(1, cut.height) }
}

const clampInto = (v: number, min: number, max: number) => Math.min(Math.max(v, min), max)

/** The box moved by (dx, dy), kept inside the picture; its size stays. */
export function moveSelection(s: Selection, dx: number, dy: number, W: number, H: number): Selection {
  return {
    x: clampInto(s.x + dx, 0, W - s.width),
    y: clampInto(s.y + dy, 0, H - s.height),
    width: s.width,
    height: s.height,
  }
}

/** One corner dragged by (dx, dy); with a ratio the opposite corner stays in place. */
export function resizeSelection(
  handle: Exclude<CropHandle, 'move'>,
  s: Selection,
  dx: number,
  dy: number,
  R: number | null,
  W: number,
  H: number,
): Selection {
  let x = s.x
  let y = s.y
  let w = s.width
  let h = s.height
  if (handle === 'se') {
    w = s.width + dx
    h = s.height + dy
  } else if (handle === 'sw') {
    x = s.x + dx
    w = s.width - dx
    h = s.height + dy
  } else if (handle === 'ne') {
    w = s.width + dx
    y = s.y + dy
    h = s.height - dy
  } else {
    x = s.x + dx
    y = s.y + dy
    w = s.width - dx
    h = s.height - dy
  }
  if (R !== null) {
    if (Math.abs(w - s.width) > Math.abs(h - s.height)) h = Math.abs(w) / R
    else w = Math.abs(h) * R
    if (handle === 'nw') {
      x = s.x + s.width - w
      y = s.y + s.height - h
    } else if (handle === 'ne') {
      y = s.y + s.height - h
    } else if (handle === 'sw') {
      x = s.x + s.width - w
    }
  }
  if (w < MIN_CORNER_BOX) w = MIN_CORNER_BOX
  if (h < MIN_CORNER_BOX) h = MIN_CORNER_BOX
  return cutAtEdges(x, y, w, h, W, H)
}

/**
 * The box in the picture's own pixels, each value rounded on its own (halves up); null for a box
 * narrower or lower than one pixel, which is not applied. A box that lies inside the picture stays
 * inside it: rounding both its corner and its size up cannot push it one pixel past the edge.
 */
export function selectionToImageRect(s: Selection, natural: Size, W: number, H: number): Selection | null {
  const sx = natural.width / W
  const sy = natural.height / H
  const x = Math.round(s.x * sx)
  const y = Math.round(s.y * sy)
  const width = Math.min(Math.round(s.width * sx), natural.width - x)
  const height = Math.min(Math.round(s.height * sy), natural.height - y)
  if (!(width >= 1) || !(height >= 1)) return null
  return { x, y, width, height }
}

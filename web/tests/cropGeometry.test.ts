import { describe, expect, it } from 'vitest'
import {
  drawSelection,
  fitSelectionToRatio,
  initialSelection,
  moveSelection,
  resizeSelection,
  resolveRatio,
  selectionToImageRect,
  type Selection,
} from '../src/lib/cropGeometry'

// A 1000 × 800 picture shown at zoom 0.5.
const natural = { width: 1000, height: 800 }
const W = 500
const H = 400
const box = (x: number, y: number, width: number, height: number): Selection => ({ x, y, width, height })

describe('crop ratio', () => {
  it('starts with 80 % of each side, centred', () => {
    expect(initialSelection(W, H)).toEqual(box(50, 40, 400, 320))
  })

  // Each step starts from the box the step before left.
  it.each([
    ['16:9', 16 / 9, box(50, 87.5, 400, 225)],
    ['1:1', 1, box(50, 0, 400, 400)],
    ['the picture’s own', -1, box(50, 40, 400, 320)],
  ])('fits %s around the centre, keeping the width while the picture allows', (_name, ratio, expected) => {
    let s = initialSelection(W, H)
    const order = [16 / 9, 1, -1]
    for (const r of order.slice(0, order.indexOf(ratio) + 1)) s = fitSelectionToRatio(s, resolveRatio(r, natural), W, H)
    expect(s.x).toBeCloseTo(expected.x, 9)
    expect(s.y).toBeCloseTo(expected.y, 9)
    expect(s.width).toBeCloseTo(expected.width, 9)
    expect(s.height).toBeCloseTo(expected.height, 9)
  })

  it.each([
    ['too tall: height cut to the picture, width follows', box(0, 0, 500, 100), 1, box(50, 0, 400, 400)],
    ['too wide after the height cut', box(0, 0, 500, 100), 0.1, box(230, 0, 40, 400)],
    ['pushed back inside at the right', box(400, 0, 100, 100), 2, box(400, 25, 100, 50)],
    ['wider than the picture', box(0, 0, 500, 400), 5, box(0, 150, 500, 100)],
  ])('%s', (_name, start, R, expected) => {
    expect(fitSelectionToRatio(start, R, W, H)).toEqual(expected)
  })

  it('maps the box to the picture’s pixels on Apply', () => {
    expect(selectionToImageRect(box(50, 40, 400, 320), natural, W, H)).toEqual({ x: 100, y: 80, width: 800, height: 640 })
  })
})

describe('crop drags', () => {
  it.each([
    ['free, down and right', box(100, 100, 0, 0), 50, 30, null, box(100, 100, 50, 30)],
    ['free, up and left', box(100, 100, 0, 0), -50, -30, null, box(50, 70, 50, 30)],
    ['1:1, the larger move wins', box(100, 100, 0, 0), 50, 30, 1, box(100, 100, 50, 50)],
    ['1:1, vertical move wins, left sign kept', box(100, 100, 0, 0), -10, 40, 1, box(60, 100, 40, 40)],
    ['1:1 near the right edge: cut, no longer square', box(480, 100, 0, 0), 100, 50, 1, box(480, 100, 20, 100)],
    ['past the top-left corner', box(20, 10, 0, 0), -50, -40, null, box(0, 0, 20, 10)],
    ['a click without a move draws at least 1 × 1', box(30, 30, 0, 0), 0, 0, null, box(30, 30, 1, 1)],
    ['4:3 with only a vertical move: sign of 0 counts as positive', box(100, 100, 0, 0), 0, 30, 4 / 3, box(100, 100, 40, 30)],
  ])('drawing %s', (_name, start, dx, dy, R, expected) => {
    const s = drawSelection(start, dx, dy, R, W, H)
    expect(s.x).toBeCloseTo(expected.x, 9)
    expect(s.y).toBeCloseTo(expected.y, 9)
    expect(s.width).toBeCloseTo(expected.width, 9)
    expect(s.height).toBeCloseTo(expected.height, 9)
  })

  it.each([
    ['inside', 10, -5, box(60, 35, 400, 320)],
    ['held at the left and top edges', -100, -100, box(0, 0, 400, 320)],
    ['held at the right and bottom edges', 500, 500, box(100, 80, 400, 320)],
  ])('moving %s', (_name, dx, dy, expected) => {
    expect(moveSelection(box(50, 40, 400, 320), dx, dy, W, H)).toEqual(expected)
  })

  it.each([
    ['se grows', 'se', 20, 10, null, box(50, 40, 420, 330)],
    ['se past the opposite corner leaves 10 × 10 at the old top-left', 'se', -500, -400, null, box(50, 40, 10, 10)],
    ['nw shrinks towards the far corner', 'nw', 30, 20, null, box(80, 60, 370, 300)],
    ['ne', 'ne', 10, 10, null, box(50, 50, 410, 310)],
    ['sw', 'sw', 10, 10, null, box(60, 40, 390, 330)],
    ['se cut at the right edge', 'se', 200, 0, null, box(50, 40, 450, 320)],
    ['nw cut at the top-left corner', 'nw', -100, -100, null, box(0, 0, 450, 360)],
    ['se with 1:1, width leads', 'se', 20, 5, 1, box(50, 40, 420, 360)],
    ['nw with 1:1 holds the opposite corner', 'nw', 0, 20, 1, box(150, 60, 300, 300)],
  ] as const)('corner %s', (_name, handle, dx, dy, R, expected) => {
    const s = resizeSelection(handle, box(50, 40, 400, 320), dx, dy, R, W, H)
    expect(s.x).toBeCloseTo(expected.x, 9)
    expect(s.y).toBeCloseTo(expected.y, 9)
    expect(s.width).toBeCloseTo(expected.width, 9)
    expect(s.height).toBeCloseTo(expected.height, 9)
  })
})

describe('applying the box', () => {
  it.each([
    ['a 0 × 0 click', box(120, 80, 0, 0), null],
    ['less than half a picture pixel wide', box(0, 0, 0.2, 100), null],
    ['halves round up', box(0.25, 0.25, 10.25, 10.25), { x: 1, y: 1, width: 21, height: 21 }],
    ['a box at the picture’s edge stays inside after rounding', box(0.25, 0, 499.75, 400), { x: 1, y: 0, width: 999, height: 800 }],
  ])('%s', (_name, s, expected) => {
    expect(selectionToImageRect(s, natural, W, H)).toEqual(expected)
  })
})

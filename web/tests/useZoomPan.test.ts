import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'

const fullscreen = vi.hoisted(() => ({ calls: [] as boolean[], refuse: false }))
vi.mock('../src/bridge/services', () => ({
  setFullscreen: async (on: boolean) => {
    fullscreen.calls.push(on)
    if (fullscreen.refuse) throw 'refused'
  },
}))

import { fittingZoom, useZoomPan } from '../src/composables/useZoomPan'

/** A stage element of the given client size whose box starts at (left, top). */
function stage(width: number, height: number, left = 0, top = 0) {
  return {
    clientWidth: width,
    clientHeight: height,
    getBoundingClientRect: () => ({ left, top, width, height }),
  } as unknown as HTMLElement
}

function setup(picture = { width: 0, height: 0 }, element: HTMLElement | null = stage(1000, 848)) {
  let time = 10_000
  const goToNext = vi.fn()
  const goToPrev = vi.fn()
  const imageSize = ref(picture)
  const zp = useZoomPan({ imageWrapper: ref(element), imageSize, goToNext, goToPrev, now: () => time })
  const wheel = (dx: number, dy: number, after = 16, clientX = 500, clientY = 424) => {
    time += after
    const event = { deltaX: dx, deltaY: dy, clientX, clientY, preventDefault: vi.fn() }
    zp.handleWheel(event as unknown as WheelEvent)
    return event
  }
  return { zp, goToNext, goToPrev, imageSize, wheel }
}

beforeEach(() => {
  localStorage.clear()
  fullscreen.calls.length = 0
  fullscreen.refuse = false
})
afterEach(() => vi.useRealTimers())

describe('zoom limits and steps', () => {
  it.each([
    ['zoomIn', 1, 1.25],
    ['zoomIn', 9, 10],
    ['zoomIn', 10, 10],
    ['zoomOut', 1, 0.8],
    ['zoomOut', 0.12, 0.1],
    ['zoomOut', 0.1, 0.1],
    // a fitted zoom beyond the limits: a step towards the limit stays put, a step away moves
    ['zoomIn', 52.06, 52.06],
    ['zoomOut', 52.06, 52.06 / 1.25],
    ['zoomOut', 0.05, 0.05],
    ['zoomIn', 0.05, 0.0625],
  ] as const)('%s from %f gives %f', (op, from, to) => {
    const { zp } = setup()
    zp.zoom.value = from
    zp[op]()
    expect(zp.zoom.value).toBeCloseTo(to, 10)
  })

  it('leaves the mode and the offset alone', () => {
    const { zp } = setup()
    zp.imageOffset.value = { x: 3, y: 4 }
    zp.zoomIn()
    expect(zp.imageOffset.value).toEqual({ x: 3, y: 4 })
    expect(zp.fitMode.value).toBe(false)
  })
})

describe('fit and 1:1', () => {
  it.each([
    // stage W x H, picture w x h, margin, fit
    [1000, 848, 6000, 4000, 0, 1000 / 6000],
    [1000, 848, 6000, 4000, 16, 968 / 6000],
    [1000, 848, 4000, 4000, 16, 768 / 4000],
  ])('F for a %ix%i stage and a %ix%i picture kept %i px from its sides is %f', (W, H, w, h, margin, fit) => {
    expect(fittingZoom({ width: W, height: H }, { width: w, height: h }, margin)).toBeCloseTo(fit, 10)
  })

  it.each([
    // stage W x H, picture w x h, fit
    [1000, 848, 100, 100, 8],
    [1000, 848, 2000, 1000, 0.5],
    [1000, 848, 1000, 1600, 0.5],
    // beyond the limits: a panorama below 10 %, an icon above 1,000 %
    [1000, 848, 16000, 6000, 1000 / 16000],
    [1000, 848, 16, 16, 800 / 16],
  ])('F for a %ix%i stage and a %ix%i picture is %f', (W, H, w, h, fit) => {
    expect(fittingZoom({ width: W, height: H }, { width: w, height: h })).toBeCloseTo(fit, 10)
  })

  it('enlarges a small picture in fit mode and shows it at 100 % in 1:1 mode', () => {
    const { zp } = setup({ width: 100, height: 100 })
    zp.imageOffset.value = { x: 5, y: 5 }
    zp.activateFitMode()
    expect(zp.zoom.value).toBe(8)
    expect(zp.imageOffset.value).toEqual({ x: 0, y: 0 })
    expect(localStorage.getItem('yarvo-fitMode')).toBe('true')
    zp.zoomReset()
    expect(zp.zoom.value).toBe(1)
    expect(zp.fitMode.value).toBe(false)
    expect(localStorage.getItem('yarvo-fitMode')).toBe('false')
  })

  it.each([
    [16000, 6000, 1000 / 16000],
    [16, 16, 50],
  ])('fits a %ix%i picture beyond the zoom limits', (w, h, fit) => {
    const { zp } = setup({ width: w, height: h })
    zp.activateFitMode()
    expect(zp.zoom.value).toBeCloseTo(fit, 10)
  })

  it('remembers the stage size its mode was last applied for', () => {
    const { zp } = setup({ width: 100, height: 100 })
    expect(zp.fittedStageSize()).toBeNull()
    zp.activateFitMode()
    expect(zp.fittedStageSize()).toEqual({ width: 1000, height: 848 })
  })

  it('uses the fitting zoom in 1:1 mode for a picture larger than the stage', () => {
    const { zp } = setup({ width: 4000, height: 3000 })
    zp.apply1to1Mode()
    expect(zp.zoom.value).toBeCloseTo(0.25, 10)
  })

  it('does nothing without a stage or a natural size; zoomReset then falls back to 1', () => {
    for (const s of [setup({ width: 0, height: 0 }), setup({ width: 10, height: 10 }, null)]) {
      s.zp.zoom.value = 3
      s.zp.applyFitMode()
      s.zp.apply1to1Mode()
      expect(s.zp.zoom.value).toBe(3)
      s.zp.zoomReset()
      expect(s.zp.zoom.value).toBe(1)
    }
  })

  it('reads the stored mode once at creation', () => {
    localStorage.setItem('yarvo-fitMode', 'true')
    expect(setup().zp.fitMode.value).toBe(true)
    localStorage.setItem('yarvo-fitMode', 'yes')
    expect(setup().zp.fitMode.value).toBe(false)
  })
})

describe('wheel gestures', () => {
  it('moves once per horizontal gesture, however long it lasts', () => {
    const { wheel, goToNext } = setup()
    for (let i = 0; i < 40; i++) wheel(30, 0)
    expect(goToNext).toHaveBeenCalledTimes(1)
  })

  it('moves back once for a gesture summing below -150', () => {
    const { wheel, goToPrev, goToNext } = setup()
    for (let i = 0; i < 10; i++) wheel(-40, 1)
    expect(goToPrev).toHaveBeenCalledTimes(1)
    expect(goToNext).not.toHaveBeenCalled()
  })

  it('re-arms after a pause longer than 150 ms, or when the deltas die out and rise again', () => {
    const { wheel, goToNext } = setup()
    for (let i = 0; i < 6; i++) wheel(40, 0)
    wheel(40, 0, 200) // a new gesture
    for (let i = 0; i < 5; i++) wheel(40, 0)
    expect(goToNext).toHaveBeenCalledTimes(2)
    wheel(8, 0) // dying out within the gesture
    for (let i = 0; i < 5; i++) wheel(40, 0)
    expect(goToNext).toHaveBeenCalledTimes(3)
  })

  it('ignores small or diagonal horizontal deltas for swiping', () => {
    const { wheel, goToNext } = setup()
    for (let i = 0; i < 50; i++) wheel(5, 0)
    for (let i = 0; i < 50; i++) wheel(20, 11)
    expect(goToNext).not.toHaveBeenCalled()
  })

  it('cancels the default action of every event', () => {
    const { wheel } = setup()
    expect(wheel(0, 1).preventDefault).toHaveBeenCalled()
  })

  it('zooms about the pointer measured from the centre of the stage box', () => {
    const { zp, wheel } = setup({ width: 100, height: 100 }, stage(1000, 848, 100, 50))
    zp.imageOffset.value = { x: 10, y: -20 }
    // Pointer at the box centre: the offset scales by the ratio.
    wheel(0, -100, 16, 600, 474)
    expect(zp.zoom.value).toBeCloseTo(1.2, 10)
    expect(zp.imageOffset.value.x).toBeCloseTo(12, 10)
    expect(zp.imageOffset.value.y).toBeCloseTo(-24, 10)
    // Pointer 100 px right of the centre: that point stays put.
    zp.zoom.value = 1
    zp.imageOffset.value = { x: 0, y: 0 }
    wheel(0, 250, 16, 700, 474)
    expect(zp.zoom.value).toBeCloseTo(0.5, 10)
    expect(zp.imageOffset.value.x).toBeCloseTo(50, 10)
    expect(zp.imageOffset.value.y).toBeCloseTo(0, 10)
  })

  it.each([
    [600, 0.1],
    [-5000, 10],
  ])('clamps a wheel zoom with dy %i at %f', (dy, z) => {
    const { zp, wheel } = setup()
    wheel(0, dy)
    expect(zp.zoom.value).toBe(z)
  })

  it.each([
    // fitted zoom, wheel dy, zoom after
    [52, -100, 52],
    [52, 100, 52 * 0.8],
    [0.05, 100, 0.05],
    [0.05, -100, 0.06],
  ])('from a fitted zoom of %f a wheel step of dy %i gives %f', (from, dy, to) => {
    const { zp, wheel } = setup({ width: 16, height: 16 })
    zp.zoom.value = from
    wheel(0, dy)
    expect(zp.zoom.value).toBeCloseTo(to, 10)
  })

  it('does not zoom while the stage is not shown', () => {
    const { zp, wheel } = setup({ width: 10, height: 10 }, null)
    wheel(0, -100)
    expect(zp.zoom.value).toBe(1)
  })
})

describe('dragging', () => {
  it('moves the offset with the pointer from where the drag began', () => {
    const { zp } = setup()
    zp.imageOffset.value = { x: 10, y: 10 }
    zp.startDrag({ clientX: 100, clientY: 100 } as MouseEvent)
    zp.onDrag({ clientX: 130, clientY: 80 } as MouseEvent)
    expect(zp.imageOffset.value).toEqual({ x: 40, y: -10 })
    zp.stopDrag()
    zp.onDrag({ clientX: 0, clientY: 0 } as MouseEvent)
    expect(zp.imageOffset.value).toEqual({ x: 40, y: -10 })
  })
})

describe('full screen', () => {
  it('asks the window, then re-fits 300 ms later', async () => {
    vi.useFakeTimers()
    const { zp } = setup({ width: 100, height: 100 })
    zp.fitMode.value = true
    await zp.toggleFullscreen()
    expect(fullscreen.calls).toEqual([true])
    expect(zp.isFullscreen.value).toBe(true)
    vi.advanceTimersByTime(299)
    expect(zp.zoom.value).toBe(1)
    vi.advanceTimersByTime(1)
    expect(zp.zoom.value).toBe(8)
  })

  it('keeps the flipped record but schedules no re-fit when refused', async () => {
    vi.useFakeTimers()
    fullscreen.refuse = true
    const { zp } = setup({ width: 100, height: 100 })
    zp.fitMode.value = true
    await zp.toggleFullscreen()
    expect(zp.isFullscreen.value).toBe(true)
    vi.advanceTimersByTime(1000)
    expect(zp.zoom.value).toBe(1)
  })
})

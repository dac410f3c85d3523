import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { stageReached, useFrameStages } from '../src/composables/useFrameStages'

function fakeFrames() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
}

/** One frame drawn and the task queued after it run (the fake clock runs a task 1 ms on). */
function frame() {
  vi.advanceTimersToNextFrame()
  vi.advanceTimersByTime(1)
}

function staged(initially: boolean, stages = 2) {
  const shown = ref(initially)
  const scope = effectScope()
  const stage = scope.run(() => useFrameStages(() => shown.value, stages))!
  return { shown, scope, stage }
}

describe('useFrameStages', () => {
  afterEach(() => vi.useRealTimers())

  it('reaches one stage per frame after the screen appears, and stops at the last', async () => {
    fakeFrames()
    const { shown, stage } = staged(false)
    frame()
    expect(stage.value).toBe(0)
    shown.value = true
    await nextTick()
    const seen = [stage.value]
    for (let i = 0; i < 4; i++) {
      frame()
      seen.push(stage.value)
    }
    expect(seen).toEqual([0, 1, 2, 2, 2])
  })

  it('counts from the first frame when the screen is there from the start', () => {
    fakeFrames()
    const { stage } = staged(true, 3)
    const seen = [stage.value]
    for (let i = 0; i < 3; i++) {
      frame()
      seen.push(stage.value)
    }
    expect(seen).toEqual([0, 1, 2, 3])
  })

  it('never mounts a part in the task of a frame: each stage comes in a task after it', () => {
    fakeFrames()
    const { stage } = staged(true)
    vi.advanceTimersToNextFrame()
    expect(stage.value).toBe(0)
    vi.advanceTimersByTime(1)
    expect(stage.value).toBe(1)
  })

  it.each([
    ['before the first frame', 0],
    ['between two stages', 1],
  ])('goes back to 0 when the screen goes %s, and a stage pending then never lands', async (_name, frames) => {
    fakeFrames()
    const { shown, stage } = staged(true)
    for (let i = 0; i < frames; i++) frame()
    expect(stage.value).toBe(frames)
    shown.value = false
    await nextTick()
    expect(stage.value).toBe(0)
    for (let i = 0; i < 3; i++) frame()
    expect(stage.value).toBe(0)
  })

  it('starts again from 0 when the screen comes back', async () => {
    fakeFrames()
    const { shown, stage } = staged(true)
    frame()
    frame()
    shown.value = false
    await nextTick()
    shown.value = true
    await nextTick()
    expect(stage.value).toBe(0)
    frame()
    expect(stage.value).toBe(1)
  })

  it('cancels its pending stage when its scope ends', () => {
    fakeFrames()
    const { scope, stage } = staged(true)
    scope.stop()
    for (let i = 0; i < 3; i++) frame()
    expect(stage.value).toBe(0)
  })
})

describe('stageReached', () => {
  // A stage reached later settles in a task after the one that mounted its parts, never in it.
  it.each([
    ['already reached', 2, 2, true, true],
    ['reached later', 0, 2, false, true],
    ['never reached', 0, 3, false, false],
  ])('%s', async (_name, start, at, inSameTask, settles) => {
    const stage = ref(start)
    let settled = false
    void stageReached(stage, at).then(() => (settled = true))
    stage.value = 1
    await nextTick()
    stage.value = 2
    await nextTick()
    await Promise.resolve()
    expect(settled).toBe(inSameTask)
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(settled).toBe(settles)
  })
})

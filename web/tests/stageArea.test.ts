import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'

const reported: unknown[] = []
vi.mock('../src/bridge/services', () => ({
  reportStageArea: vi.fn(async (area: unknown) => void reported.push(area)),
  keepEmptyScreen: vi.fn(async () => void reported.push('start screen kept')),
}))

const { useTheme } = await import('../src/composables/useTheme')
const { EMPTY_SCREEN_KEEP_MS, STAGE_AREA_SETTLE_MS, STAGE_WITHOUT_PICTURE_MS, pageBackground, useStageArea } = await import('../src/composables/useStageArea')

/** A ResizeObserver stand-in whose reports the test sends. */
class FakeObserver {
  static current: FakeObserver | null = null
  constructor(private callback: ResizeObserverCallback) {
    FakeObserver.current = this
  }
  observe() {}
  disconnect() {}
  report() {
    this.callback([], this as unknown as ResizeObserver)
  }
}

/** A stage element laid at `rect` in a 1600 × 1000 window. */
function stageAt(el: HTMLElement, rect: { left: number; top: number; width: number; height: number }) {
  el.getBoundingClientRect = () => ({ ...rect, x: rect.left, y: rect.top, right: rect.left + rect.width, bottom: rect.top + rect.height, toJSON: () => ({}) })
  Object.defineProperty(el, 'clientWidth', { value: rect.width, configurable: true })
  Object.defineProperty(el, 'clientHeight', { value: rect.height, configurable: true })
}

function setup() {
  const el = document.createElement('div')
  document.body.appendChild(el)
  stageAt(el, { left: 0, top: 0, width: 1600, height: 900 })
  const wrapper = ref<HTMLElement | null>(el)
  const fitMode = ref(false)
  const pictureFitted = ref(false)
  const started = ref(false)
  const editMode = ref(false)
  const emptyScreen = ref(false)
  const scope = effectScope()
  scope.run(() => useStageArea({ wrapper, fitMode, pictureFitted, started, editModeOpen: () => editMode.value, emptyScreen }))
  return { el, wrapper, fitMode, pictureFitted, started, editMode, emptyScreen, scope }
}

async function settle(ms: number) {
  await nextTick()
  await vi.advanceTimersByTimeAsync(ms)
}

const area = (over: Record<string, unknown> = {}) => ({
  windowWidth: 1600, windowHeight: 1000, left: 0, top: 48, right: 0, bottom: 100, upscale: false, ratio: 1, ...over,
})

describe('the stage area told to the window', () => {
  beforeEach(() => {
    reported.length = 0
    vi.useFakeTimers()
    vi.stubGlobal('ResizeObserver', FakeObserver)
    vi.stubGlobal('innerWidth', 1600)
    vi.stubGlobal('innerHeight', 1000)
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
    document.body.innerHTML = ''
  })

  it('is told once the first picture is fitted and its frame drawn, with the box under the toolbar', async () => {
    const { pictureFitted, started, scope } = setup()
    started.value = true
    await settle(STAGE_WITHOUT_PICTURE_MS - 100)
    expect(reported).toEqual([])
    pictureFitted.value = true
    await settle(50)
    expect(reported).toEqual([area()])
    // the fallback for a start-up without a picture does not say it again
    await settle(STAGE_WITHOUT_PICTURE_MS)
    expect(reported).toHaveLength(1)
    scope.stop()
  })

  it('is told a while after a start-up that fitted no picture, as no stage when there is none', async () => {
    const { wrapper, started, scope } = setup()
    wrapper.value = null
    started.value = true
    await settle(STAGE_WITHOUT_PICTURE_MS - 10)
    expect(reported).toEqual([])
    await settle(50)
    expect(reported).toEqual([null])
    scope.stop()
  })

  it('is told again once a change of place settles: only when it changed, never for an edit mode', async () => {
    const { el, fitMode, pictureFitted, editMode, scope } = setup()
    pictureFitted.value = true
    await settle(50)
    const observer = FakeObserver.current!
    // a panel opens on the left: the box moves
    stageAt(el, { left: 250, top: 0, width: 1350, height: 900 })
    observer.report()
    observer.report()
    await settle(STAGE_AREA_SETTLE_MS / 2)
    expect(reported).toHaveLength(1)
    await settle(STAGE_AREA_SETTLE_MS)
    expect(reported).toEqual([area(), area({ left: 250 })])
    // the same place again: nothing new to say
    observer.report()
    await settle(STAGE_AREA_SETTLE_MS * 2)
    expect(reported).toHaveLength(2)
    // fit mode scales small pictures up
    fitMode.value = true
    await settle(STAGE_AREA_SETTLE_MS * 2)
    expect(reported.at(-1)).toEqual(area({ left: 250, upscale: true }))
    // an edit mode lays the picture its own way
    editMode.value = true
    stageAt(el, { left: 250, top: 0, width: 1350, height: 700 })
    observer.report()
    await settle(STAGE_AREA_SETTLE_MS * 2)
    expect(reported).toHaveLength(3)
    scope.stop()
  })

  it('on the start screen, is told at once that there is no stage, and the settled screen kept', async () => {
    const { wrapper, started, emptyScreen, scope } = setup()
    wrapper.value = null
    emptyScreen.value = true
    started.value = true
    await settle(50)
    expect(reported).toEqual([null])
    await settle(EMPTY_SCREEN_KEEP_MS)
    expect(reported).toEqual([null, 'start screen kept'])
    scope.stop()
  })

  it('keeps no start screen that a folder replaced meanwhile', async () => {
    const { wrapper, started, emptyScreen, scope } = setup()
    wrapper.value = null
    emptyScreen.value = true
    started.value = true
    await settle(50)
    emptyScreen.value = false
    await settle(EMPTY_SCREEN_KEEP_MS)
    expect(reported).toEqual([null])
    scope.stop()
  })

  it("carries the page's background colour as #rrggbb, when it is one opaque colour", async () => {
    const { pictureFitted, scope } = setup()
    document.body.style.backgroundColor = 'rgb(26, 27, 3)'
    pictureFitted.value = true
    await settle(50)
    expect(reported).toEqual([area({ background: '#1a1b03' })])
    // another theme's background is said again once it has settled
    document.body.style.backgroundColor = 'rgb(250, 250, 250)'
    useTheme().setTheme(useTheme().resolvedTheme.value === 'dark' ? 'light' : 'dark')
    await settle(STAGE_AREA_SETTLE_MS * 2)
    expect(reported).toEqual([area({ background: '#1a1b03' }), area({ background: '#fafafa' })])
    scope.stop()
    document.body.style.backgroundColor = 'rgba(0, 0, 0, 0.5)'
    expect(pageBackground()).toBeUndefined()
    document.body.style.backgroundColor = ''
  })

  it('says nothing before the page has drawn its stage', async () => {
    const { fitMode, scope } = setup()
    FakeObserver.current!.report()
    fitMode.value = true
    await settle(STAGE_AREA_SETTLE_MS * 3)
    expect(reported).toEqual([])
    scope.stop()
  })
})

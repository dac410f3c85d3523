import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { mount } from '@vue/test-utils'
import {
  readSlideshowDelay,
  useSlideshow,
} from '../src/composables/useSlideshow'
import SlideshowOverlay from '../src/components/SlideshowOverlay.vue'

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

/** A list of `count` images and a viewer that steps through it as the stage does. */
function show(count: number, start = 0) {
  const viewer = { index: start, count, seen: [] as number[] }
  /** A dialog or form is open. */
  const held = ref(false)
  const scope = effectScope()
  const slideshow = scope.run(() =>
    useSlideshow({
      goToNext: () => {
        if (viewer.index < viewer.count - 1) viewer.seen.push(++viewer.index)
      },
      goToIndex: (i) => {
        if (i >= 0 && i < viewer.count) viewer.seen.push((viewer.index = i))
      },
      getFilteredImagesCount: () => viewer.count,
      getCurrentIndex: () => viewer.index,
      isHeld: () => held.value,
    }),
  )!
  return { viewer, slideshow, scope, held }
}

describe('the stored delay', () => {
  it.each([
    [null, 3000],
    ['1000', 1000],
    ['2500', 2500],
    ['10000', 10000],
    [' 4000 ', 4000],
    ['0', 3000],
    ['-2000', 3000],
    ['999', 3000],
    ['10001', 3000],
    ['99999999999999999999', 3000],
    ['1500.5', 3000],
    ['abc', 3000],
    ['2000ms', 3000],
    ['', 3000],
    ['Infinity', 3000],
  ])('%j reads as %d', (text, ms) => {
    expect(readSlideshowDelay(text)).toBe(ms)
  })

  it('is read from local storage when the show is made', () => {
    localStorage.setItem('yarvo-slideshowDelay', '0')
    expect(show(3).slideshow.slideshowDelay.value).toBe(3000)
    localStorage.setItem('yarvo-slideshowDelay', '7000')
    expect(show(3).slideshow.slideshowDelay.value).toBe(7000)
  })
})

describe('useSlideshow', () => {
  it('alternates two images, the first change one full delay after the start', () => {
    const { viewer, slideshow } = show(2)
    slideshow.startSlideshow()
    expect(slideshow.slideshowActive.value).toBe(true)
    vi.advanceTimersByTime(2999)
    expect(viewer.seen).toEqual([])
    vi.advanceTimersByTime(1)
    expect(viewer.seen).toEqual([1])
    vi.advanceTimersByTime(3000 * 3)
    expect(viewer.seen).toEqual([1, 0, 1, 0])
  })

  it.each([0, 1])('does not start with %d image(s)', (count) => {
    const { viewer, slideshow } = show(count)
    slideshow.startSlideshow()
    vi.advanceTimersByTime(10000)
    expect(slideshow.slideshowActive.value).toBe(false)
    expect(viewer.seen).toEqual([])
  })

  it('restarts the full delay on resume, and does nothing while paused', () => {
    const { viewer, slideshow } = show(5)
    slideshow.startSlideshow()
    vi.advanceTimersByTime(2000)
    slideshow.toggleSlideshowPause()
    expect(slideshow.slideshowPaused.value).toBe(true)
    vi.advanceTimersByTime(60000)
    expect(viewer.seen).toEqual([])
    slideshow.toggleSlideshowPause()
    vi.advanceTimersByTime(2999)
    expect(viewer.seen).toEqual([])
    vi.advanceTimersByTime(1)
    expect(viewer.seen).toEqual([1])
  })

  it('waits while a dialog or form is open, and goes on a full delay after it closes', () => {
    const { viewer, slideshow, held } = show(5)
    slideshow.startSlideshow()
    vi.advanceTimersByTime(2000)
    held.value = true
    vi.advanceTimersByTime(60000)
    expect(viewer.seen).toEqual([])
    expect(slideshow.slideshowPaused.value).toBe(false)
    held.value = false
    vi.advanceTimersByTime(2999)
    expect(viewer.seen).toEqual([])
    vi.advanceTimersByTime(1)
    expect(viewer.seen).toEqual([1])
  })

  type Show = ReturnType<typeof show>['slideshow']
  it.each([
    ['started', () => {}, (s: Show) => s.startSlideshow()],
    ['resumed', (s: Show) => (s.startSlideshow(), s.toggleSlideshowPause()), (s: Show) => s.toggleSlideshowPause()],
  ])('%s while a dialog is open, it takes its first step a full delay after the dialog closes', (_case, before, act) => {
    const { viewer, slideshow, held } = show(5)
    before(slideshow)
    held.value = true
    act(slideshow)
    vi.advanceTimersByTime(60000)
    expect(viewer.seen).toEqual([])
    held.value = false
    vi.advanceTimersByTime(3000)
    expect(viewer.seen).toEqual([1])
  })

  it('a paused show stays paused when a dialog closes', () => {
    const { viewer, slideshow, held } = show(5)
    slideshow.startSlideshow()
    slideshow.toggleSlideshowPause()
    held.value = true
    held.value = false
    vi.advanceTimersByTime(60000)
    expect(viewer.seen).toEqual([])
  })

  it('steps from wherever the user moved to', () => {
    const { viewer, slideshow } = show(5)
    slideshow.startSlideshow()
    viewer.index = 4
    vi.advanceTimersByTime(3000)
    expect(viewer.seen).toEqual([0])
  })

  it('stops: no further step, and the state is cleared', () => {
    const { viewer, slideshow } = show(3)
    slideshow.startSlideshow()
    slideshow.toggleSlideshowPause()
    slideshow.stopSlideshow()
    expect([slideshow.slideshowActive.value, slideshow.slideshowPaused.value]).toEqual([false, false])
    slideshow.scheduleNextSlide()
    vi.advanceTimersByTime(60000)
    expect(viewer.seen).toEqual([])
  })

  it('keeps one pending step however often it is scheduled', () => {
    const { viewer, slideshow } = show(10)
    slideshow.startSlideshow()
    slideshow.scheduleNextSlide()
    slideshow.scheduleNextSlide()
    vi.advanceTimersByTime(3000)
    expect(viewer.seen).toEqual([1])
  })

  it('applies a new delay from the next step on and stores it', () => {
    const { viewer, slideshow } = show(10)
    slideshow.startSlideshow()
    slideshow.setSlideshowDelay(8000)
    expect(localStorage.getItem('yarvo-slideshowDelay')).toBe('8000')
    vi.advanceTimersByTime(3000) // the pending step keeps its 3 s
    expect(viewer.seen).toEqual([1])
    vi.advanceTimersByTime(7999)
    expect(viewer.seen).toEqual([1])
    vi.advanceTimersByTime(1)
    expect(viewer.seen).toEqual([1, 2])
  })

  it.each([0, -1000, 500, 10001, 2500.5, NaN, Infinity])('refuses a delay of %d ms', (ms) => {
    const { slideshow } = show(3)
    slideshow.setSlideshowDelay(ms)
    expect(slideshow.slideshowDelay.value).toBe(3000)
    expect(localStorage.getItem('yarvo-slideshowDelay')).toBeNull()
  })

  it('goes on when the list shrinks: one image is shown again, none means nothing', () => {
    const { viewer, slideshow } = show(3, 2)
    slideshow.startSlideshow()
    viewer.count = 1
    viewer.index = 0
    vi.advanceTimersByTime(3000)
    expect(viewer.seen).toEqual([0])
    viewer.count = 0
    vi.advanceTimersByTime(3000)
    expect(viewer.seen).toEqual([0])
    expect(slideshow.slideshowActive.value).toBe(true)
  })

  it('cancels its timer when its scope ends', () => {
    const { viewer, slideshow, scope } = show(3)
    slideshow.startSlideshow()
    scope.stop()
    vi.advanceTimersByTime(10000)
    expect(viewer.seen).toEqual([])
  })
})

describe('SlideshowOverlay', () => {
  const overlay = (props: Record<string, unknown>) =>
    mount(SlideshowOverlay, { props: { active: true, paused: false, delay: 3000, ...props }, attachTo: document.body })

  it('is drawn only while the show is active', () => {
    expect(overlay({ active: false }).find('.slideshow-overlay').exists()).toBe(false)
    expect(overlay({}).find('.slideshow-overlay').exists()).toBe(true)
  })

  it.each([
    [false, 'Pause (Space)'],
    [true, 'Resume (Space)'],
  ])('paused %s: the first button reads %s', (paused, title) => {
    expect(overlay({ paused }).find('[data-control="togglePause"]').attributes('title')).toBe(title)
  })

  it.each([
    [3000, '3s', 2000, 4000],
    [1000, '1s', 1000, 2000],
    [10000, '10s', 9000, 10000],
    [2500, '3s', 1500, 3500],
  ])('at %d ms shows %s; − sends %d and + sends %d', async (delay, text, shorter, longer) => {
    const w = overlay({ delay })
    expect(w.find('.slideshow-delay-text').text()).toBe(text)
    await w.find('[data-control="delayShorter"]').trigger('click')
    await w.find('[data-control="delayLonger"]').trigger('click')
    expect(w.emitted('setDelay')).toEqual([[shorter], [longer]])
    expect(w.find('[data-control="delayShorter"]').text()).toBe('\u2212')
  })

  it('sends togglePause and stop', async () => {
    const w = overlay({})
    await w.find('[data-control="togglePause"]').trigger('click')
    await w.find('[data-control="stop"]').trigger('click')
    expect(Object.keys(w.emitted())).toEqual(expect.arrayContaining(['togglePause', 'stop']))
    expect(w.find('[data-control="stop"]').attributes('title')).toBe('Stop (Escape)')
  })
})

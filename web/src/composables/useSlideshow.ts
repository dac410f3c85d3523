// The slideshow: one timer that steps through the filtered list, wrapping from the last image to the
// first, with pause and resume and a delay of 1 to 10 seconds remembered across restarts. While a
// dialog or form is open the show waits, and it goes on a full delay after the last one closes.
import { computed, getCurrentScope, onScopeDispose, ref, watch } from 'vue'
import { readStored, writeStored } from '../lib/storage'

export const SLIDESHOW_DELAY_KEY = 'yarvo-slideshowDelay'
export const DEFAULT_SLIDESHOW_DELAY = 3000
export const MIN_SLIDESHOW_DELAY = 1000
export const MAX_SLIDESHOW_DELAY = 10000
export const SLIDESHOW_DELAY_STEP = 1000

export interface SlideshowOptions {
  /** The viewer's next-image step. */
  goToNext: () => void
  /** The viewer's go-to-index step. */
  goToIndex: (index: number) => void
  getFilteredImagesCount: () => number
  getCurrentIndex: () => number
  /** Whether a dialog or form is open now (read reactively); no step is taken while it is. */
  isHeld?: () => boolean
}

function isValidDelay(ms: number): boolean {
  return Number.isInteger(ms) && ms >= MIN_SLIDESHOW_DELAY && ms <= MAX_SLIDESHOW_DELAY
}

/**
 * The stored delay: a whole number of ms from 1000 to 10000. Anything else (text, 0, negative, huge,
 * fractional) reads as the default, so the show can never step in a tight loop or seem to hang.
 */
export function readSlideshowDelay(text: string | null): number {
  if (text === null || !/^\s*\d+\s*$/.test(text)) return DEFAULT_SLIDESHOW_DELAY
  const ms = Number(text)
  return isValidDelay(ms) ? ms : DEFAULT_SLIDESHOW_DELAY
}

export function useSlideshow(options: SlideshowOptions) {
  const slideshowActive = ref(false)
  const slideshowPaused = ref(false)
  const slideshowDelay = ref(readSlideshowDelay(readStored(SLIDESHOW_DELAY_KEY)))
  const held = computed(() => options.isHeld?.() ?? false)
  let timer: ReturnType<typeof setTimeout> | null = null

  function cancelTimer() {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function step() {
    timer = null
    if (!slideshowActive.value || slideshowPaused.value || held.value) return
    // The step starts from wherever the user is now.
    if (options.getCurrentIndex() < options.getFilteredImagesCount() - 1) options.goToNext()
    else options.goToIndex(0)
    scheduleNextSlide()
  }

  /** Starts one timer of the current delay, unless the show is stopped, paused or held. */
  function scheduleNextSlide() {
    if (!slideshowActive.value || slideshowPaused.value || held.value) return
    cancelTimer()
    timer = setTimeout(step, slideshowDelay.value)
  }

  function startSlideshow() {
    if (options.getFilteredImagesCount() < 2) return
    slideshowActive.value = true
    slideshowPaused.value = false
    scheduleNextSlide()
  }

  function toggleSlideshowPause() {
    slideshowPaused.value = !slideshowPaused.value
    if (slideshowPaused.value) cancelTimer()
    else scheduleNextSlide()
  }

  function stopSlideshow() {
    slideshowActive.value = false
    slideshowPaused.value = false
    cancelTimer()
  }

  /**
   * Takes a new delay from the next step on (a pending step keeps its own). Only whole numbers of ms
   * from 1000 to 10000 are taken.
   */
  function setSlideshowDelay(ms: number) {
    if (!isValidDelay(ms)) return
    slideshowDelay.value = ms
    writeStored(SLIDESHOW_DELAY_KEY, String(ms))
  }

  watch(held, (now) => (now ? cancelTimer() : scheduleNextSlide()), { flush: 'sync' })

  if (getCurrentScope()) onScopeDispose(cancelTimer)

  return {
    slideshowActive,
    slideshowPaused,
    slideshowDelay,
    startSlideshow,
    scheduleNextSlide,
    toggleSlideshowPause,
    stopSlideshow,
    setSlideshowDelay,
  }
}

export type Slideshow = ReturnType<typeof useSlideshow>

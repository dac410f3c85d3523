// A screen whose parts come one frame after another: when it appears, the window is laid out and
// painted with its first part alone, and each further part is mounted in a task of its own after
// the frame before it was drawn. No task then builds the whole screen and paints the whole window.
import { readonly, ref, watch, type Ref } from 'vue'
import { afterNextFrame, cancelAfterFrame, type AfterFrame } from '../lib/afterFrame'
import { useScopeEnd } from './useEventListener'

/**
 * The stage reached by a screen shown while `shown()` is true: 0 in the task in which it appears,
 * then one more after each frame, up to `stages`. Back to 0 (and its pending stages cancelled)
 * as soon as the screen is gone.
 */
export function useFrameStages(shown: () => boolean, stages: number): Readonly<Ref<number>> {
  const stage = ref(0)
  let later: AfterFrame | null = null
  const next = () => {
    later = null
    stage.value++
    if (stage.value < stages) later = afterNextFrame(next)
  }
  watch(
    shown,
    (now) => {
      cancelAfterFrame(later)
      later = null
      stage.value = 0
      if (now && stages > 0) later = afterNextFrame(next)
    },
    { immediate: true },
  )
  useScopeEnd(() => cancelAfterFrame(later))
  return readonly(stage)
}

/**
 * Settles once `stage` has reached `at`: at once when it already has, else in a task of its own
 * after the one that mounts that stage's parts, so that what waits for them is not run in the same
 * stretch of the page's thread.
 */
export function stageReached(stage: Readonly<Ref<number>>, at: number): Promise<void> {
  if (stage.value >= at) return Promise.resolve()
  return new Promise((resolve) => {
    const stop = watch(stage, (now) => {
      if (now < at) return
      stop()
      setTimeout(resolve, 0)
    })
  })
}

// Whether the information panel is shown: flipped by the toolbar and the "i" key, remembered across
// restarts, and followed by a re-fit once the panel's slide has changed the stage's height.
import type { Ref } from 'vue'
import { writeStored } from '../lib/storage'

export const SHOW_INFO_KEY = 'yarvo-showInfo'
/** Wait before the re-fit, ms: longer than the panel's 0.2 s slide. */
export const INFO_REFIT_DELAY = 250

export interface InfoPanelOptions {
  /** Read at start-up from yarvo-showInfo ("true" shows the panel). */
  showInfo: Ref<boolean>
  /** Re-fits the picture to the stage after the given number of ms. */
  refitAfter: (ms: number) => void
}

export function useInfoPanel(options: InfoPanelOptions) {
  function toggleInfo(): void {
    options.showInfo.value = !options.showInfo.value
    writeStored(SHOW_INFO_KEY, options.showInfo.value ? 'true' : 'false')
    options.refitAfter(INFO_REFIT_DELAY)
  }
  return { toggleInfo }
}

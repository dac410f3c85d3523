// A picture element taken off the page lets go of its decoded image at once. A removed element
// otherwise keeps its picture decoded until the script engine collects the element, which
// pictures alone (their pixels live outside the script heap) never prompt.
import type { ObjectDirective } from 'vue'

export const vReleasePicture: ObjectDirective<HTMLImageElement> = {
  beforeUnmount: (el) => el.removeAttribute('src'),
}

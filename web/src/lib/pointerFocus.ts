// Buttons pressed with the mouse give the keyboard focus back, so that Space and Enter keep reaching
// the window's key map (a button that kept the focus would take them as presses of itself). A
// button reached with Tab keeps it: its keyboard clicks carry no click count.

/** A click listener (capture phase) for a container of buttons. */
export function releasePointerFocus(event: MouseEvent): void {
  if (event.detail === 0) return
  const target = event.target as Element | null
  const button = target?.closest?.('button')
  if (button && button === document.activeElement) button.blur()
}

// Where the image context menu stands and for which image. It opens at the pointer over a
// right-clicked picture, replacing the web view's own menu, and closes at the first click
// anywhere in the page after it opened.
import { getCurrentScope, onScopeDispose, shallowRef } from 'vue'

export interface ImageMenuPlace {
  x: number
  y: number
  path: string
}

export function useImageMenu() {
  const menu = shallowRef<ImageMenuPlace | null>(null)
  let armTimer: ReturnType<typeof setTimeout> | null = null

  function disarm() {
    if (armTimer !== null) clearTimeout(armTimer)
    armTimer = null
    document.removeEventListener('click', closeMenu)
  }

  function closeMenu() {
    disarm()
    menu.value = null
  }

  function openMenu(path: string, event: MouseEvent) {
    event.preventDefault()
    event.stopPropagation()
    disarm()
    menu.value = { x: event.clientX, y: event.clientY, path }
    // Armed after the opening event has finished, so that it cannot close the menu itself.
    armTimer = setTimeout(() => {
      armTimer = null
      document.addEventListener('click', closeMenu, { once: true })
    }, 0)
  }

  if (getCurrentScope()) onScopeDispose(disarm)

  return { menu, openMenu, closeMenu }
}

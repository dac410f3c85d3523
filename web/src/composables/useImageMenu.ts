// Where an image's context menu stands and for which image. It opens at the pointer over a
// right-clicked picture, replacing the web view's own menu, and closes at the first click
// anywhere in the page after it opened.
import { shallowRef } from 'vue'
import { useCloseOnOutsidePress } from './useOutsidePress'

export interface ImageMenuPlace {
  x: number
  y: number
  path: string
}

export function useImageMenu() {
  const menu = shallowRef<ImageMenuPlace | null>(null)

  function closeMenu() {
    menu.value = null
  }

  function openMenu(path: string, event: MouseEvent) {
    event.preventDefault()
    event.stopPropagation()
    menu.value = { x: event.clientX, y: event.clientY, path }
  }

  useCloseOnOutsidePress(menu, closeMenu, { afterOpening: true })

  return { menu, openMenu, closeMenu }
}

import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, withDirectives } from 'vue'
import ImageContextMenu from '../src/components/ImageContextMenu.vue'
import { createAlbums } from '../src/composables/useAlbums'
import { createRatings } from '../src/composables/useRatings'
import { placePopup, pointBox, POPUP_MARGIN, vPopupAt, type Box } from '../src/lib/popupPlacement'

const VIEW = { width: 800, height: 600 }
const MENU = { width: 200, height: 300 }
const m = POPUP_MARGIN

describe('placePopup', () => {
  it.each<[string, Box, 'start' | 'end', [number, number]]>([
    ['a point with room below and to the right', pointBox(100, 100), 'start', [100, 100]],
    ['a point near the right edge opens leftwards', pointBox(700, 100), 'start', [500, 100]],
    ['a point near the bottom opens upwards', pointBox(100, 500), 'start', [100, 200]],
    ['a point in the bottom-right corner opens up and left', pointBox(790, 590), 'start', [590, 290]],
    ['a button at the top right, its menu under it ending at its right edge', { left: 740, top: 6, width: 36, height: 40 }, 'end', [576, 46]],
    ['a button at the top left, its menu turned to open rightwards', { left: 10, top: 6, width: 36, height: 40 }, 'end', [10, 46]],
  ])('%s', (_name, anchor, align, [left, top]) => {
    const place = placePopup(anchor, MENU, VIEW, align)
    expect([place.left, place.top, place.maxHeight]).toEqual([left, top, null])
  })

  it.each<[string, Box, [number, number, number]]>([
    ['a point with room for it neither below nor above, cut below', pointBox(150, 290), [150, 290, 600 - m - 290]],
    ['a point lower down, cut above', pointBox(150, 320), [150, m, 320 - m]],
    ['a button at the top, its menu taller than the window cut below it', { left: 740, top: 6, width: 36, height: 40 }, [776 - 60, 46, 600 - m - 46]],
  ])('%s', (_name, anchor, [left, top, maxHeight]) => {
    const place = placePopup(anchor, { width: 60, height: 1000 }, VIEW, 'start')
    expect([place.left, place.top, place.maxHeight]).toEqual([left, top, maxHeight])
  })

  it('keeps every pop-up that fits wholly inside the window, wherever it is opened', () => {
    for (let x = 0; x <= VIEW.width; x += 50) {
      for (let y = 0; y <= VIEW.height; y += 50) {
        const p = placePopup(pointBox(x, y), MENU, VIEW)
        expect(p.left).toBeGreaterThanOrEqual(m)
        expect(p.top).toBeGreaterThanOrEqual(m)
        expect(p.left + MENU.width).toBeLessThanOrEqual(VIEW.width - m)
        expect(p.top + (p.maxHeight ?? MENU.height)).toBeLessThanOrEqual(VIEW.height - m)
      }
    }
  })

})

describe('v-popup-at', () => {
  const sizes = { offsetWidth: 200, offsetHeight: 300 }
  const saved = Object.keys(sizes).map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const)
  afterEach(() => {
    for (const [k, d] of saved) if (d) Object.defineProperty(HTMLElement.prototype, k, d)
  })

  function sized() {
    for (const [k, v] of Object.entries(sizes)) Object.defineProperty(HTMLElement.prototype, k, { get: () => v, configurable: true })
    Object.assign(window, { innerWidth: 800, innerHeight: 600 })
  }

  it('places the element inside the window when drawn and again when its anchor moves', async () => {
    sized()
    const Menu = defineComponent({
      props: { x: Number, y: Number },
      setup: (props) => () => withDirectives(h('div', { class: 'menu' }), [[vPopupAt, { anchor: pointBox(props.x!, props.y!) }]]),
    })
    const w = mount(Menu, { props: { x: 780, y: 590 } })
    const style = () => (w.find('.menu').element as HTMLElement).style
    expect([style().left, style().top]).toEqual(['580px', '290px'])
    await w.setProps({ x: 20, y: 30 })
    expect([style().left, style().top]).toEqual(['20px', '30px'])
  })
})

describe('the menus opened at the pointer', () => {
  const saved = ['offsetWidth', 'offsetHeight'].map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const)
  afterEach(() => {
    for (const [k, d] of saved) if (d) Object.defineProperty(HTMLElement.prototype, k, d)
    document.body.innerHTML = ''
  })

  it('the image menu opened in the bottom-right corner opens up and left, inside the window', () => {
    Object.defineProperty(HTMLElement.prototype, 'offsetWidth', { get: () => 200, configurable: true })
    Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { get: () => 300, configurable: true })
    Object.assign(window, { innerWidth: 800, innerHeight: 600 })
    const stores = { ratings: createRatings(), albums: createAlbums() }
    mount(ImageContextMenu, { props: { menu: { x: 790, y: 590, path: '/p/a.jpg' }, ...stores }, attachTo: document.body })
    const style = (document.querySelector('.image-menu') as HTMLElement).style
    expect([style.left, style.top]).toEqual([`${790 - 200}px`, `${590 - 300}px`])
  })
})

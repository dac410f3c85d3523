import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { useCloseOnOutsidePress, type OutsidePressOptions } from '../src/composables/useOutsidePress'

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

/** A pop-up (with a button inside it) that the helper closes; `closes` counts its calls. */
function popUp(options: OutsidePressOptions = {}) {
  vi.useFakeTimers()
  const box = document.body.appendChild(document.createElement('div'))
  const button = box.appendChild(document.createElement('button'))
  const outside = document.body.appendChild(document.createElement('span'))
  const open = ref<object | null>(null)
  let closes = 0
  const scope = effectScope()
  scope.run(() =>
    useCloseOnOutsidePress(open, () => {
      closes++
      open.value = null
    }, { inside: () => box, ...options }),
  )
  return { open, box, button, outside, scope, closes: () => closes }
}

const press = (el: Element, type = 'click') => el.dispatchEvent(new MouseEvent(type, { bubbles: true }))

describe('useCloseOnOutsidePress', () => {
  it.each([
    // options, the press that closes, the one that does not
    [{}, 'click', 'mousedown'],
    [{ event: 'mousedown' as const }, 'mousedown', 'click'],
  ])('with %o closes at a %s outside, never at one inside nor at a %s', (options, closing, other) => {
    const p = popUp(options)
    p.open.value = {}
    press(p.button, closing)
    press(p.outside, other)
    expect(p.closes()).toBe(0)
    press(p.outside, closing)
    expect(p.closes()).toBe(1)
    p.open.value = {}
    p.scope.stop()
    press(p.outside, closing)
    expect(p.closes()).toBe(1)
  })

  it('listens only while it is open', () => {
    const p = popUp()
    press(p.outside)
    p.open.value = {}
    p.open.value = null
    press(p.outside)
    expect(p.closes()).toBe(0)
  })

  it('opened by an event, starts listening once that event has finished; opened again, starts over', () => {
    const p = popUp({ afterOpening: true })
    p.open.value = {}
    press(p.outside)
    expect(p.closes()).toBe(0)
    vi.advanceTimersByTime(0)
    p.open.value = {} // opened again elsewhere
    press(p.outside)
    expect(p.closes()).toBe(0)
    vi.advanceTimersByTime(0)
    press(p.outside)
    expect(p.closes()).toBe(1)
  })

  it('listening as the press goes down, closes even at a click whose handler stops it', () => {
    for (const capture of [false, true]) {
      const p = popUp({ capture })
      p.outside.addEventListener('click', (event) => event.stopPropagation())
      p.open.value = {}
      press(p.outside)
      expect(p.closes()).toBe(capture ? 1 : 0)
      p.scope.stop()
    }
  })
})

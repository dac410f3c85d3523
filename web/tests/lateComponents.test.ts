// Components loaded on first use: drawn once their script is there (with their props, events and
// exposed members), the error drawn in their place when it cannot be loaded, and the main
// screen's components drawn at once after the page has preloaded them.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import { lateComponent, preloadLateComponents, StageMessage } from '../src/components/lateComponents'

// A component as a late script would give it: a button showing its label, saying when pressed,
// and one exposed member.
const Pressable = defineComponent({
  props: { label: { type: String, required: true } },
  emits: ['press'],
  setup(props, { emit, expose }) {
    expose({ kind: 'pressable' })
    return () => h('button', { class: 'pressable', onClick: () => emit('press') }, props.label)
  },
})

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

/** A parent drawing `component` with a label, counting presses and holding its ref. */
function host(component: unknown) {
  const presses = ref(0)
  const child = ref<{ kind?: string } | null>(null)
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h('div', [h(component as typeof Pressable, { ref: child, label: 'Open', onPress: () => presses.value++ })]),
    }),
    { attachTo: document.body },
  )
  return { wrapper, presses, child }
}

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('a component loaded on first use', () => {
  it('draws nothing until its script is there, then draws with its props, events and exposed members', async () => {
    const script = deferred<typeof Pressable>()
    const { wrapper, presses, child } = host(lateComponent(() => script.promise))
    await flushPromises()
    expect(wrapper.find('.pressable').exists()).toBe(false)
    expect(wrapper.find('[role=alert]').exists()).toBe(false)

    script.resolve(Pressable)
    await flushPromises()
    expect(wrapper.get('.pressable').text()).toBe('Open')
    await wrapper.get('.pressable').trigger('click')
    expect(presses.value).toBe(1)
    expect(child.value?.kind).toBe('pressable')
    wrapper.unmount()
  })

  it('draws the error in its place when its script cannot be loaded, and its next use tries again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const answers = [
      () => Promise.reject(new Error('Importing a module script failed.')),
      () => Promise.resolve(Pressable),
    ]
    let calls = 0
    const Late = lateComponent(() => answers[Math.min(calls++, answers.length - 1)]())

    const first = host(Late)
    await flushPromises()
    expect(first.wrapper.find('.pressable').exists()).toBe(false)
    expect(first.wrapper.get('[role=alert]').text()).toBe('Error: Importing a module script failed.')
    first.wrapper.unmount()

    const second = host(Late)
    await flushPromises()
    expect(calls).toBe(2)
    expect(second.wrapper.get('.pressable').text()).toBe('Open')
    second.wrapper.unmount()
  })
})

describe('the main screen components', () => {
  it('once preloaded, draw at their first render without waiting a tick', async () => {
    await preloadLateComponents()
    const wrapper = mount(StageMessage, { props: { kind: 'noImages' } })
    expect(wrapper.find('.no-images').exists()).toBe(true)
    wrapper.unmount()
  })
})

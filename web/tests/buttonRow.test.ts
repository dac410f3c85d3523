import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ButtonRow from '../src/components/ButtonRow.vue'

const OPTIONS = [
  { value: null, label: 'Free' },
  { value: 1, label: '1:1' },
  { value: 4 / 3, label: '4:3', primary: true },
]

function row(props: Record<string, unknown> = {}) {
  return mount(ButtonRow, { props: { options: OPTIONS, look: 'bar', ...props } })
}

describe('ButtonRow', () => {
  it('draws one button per option with its label, its value in the named data attribute', () => {
    const w = row({ attribute: 'ratio' })
    expect(w.findAll('button').map((b) => [b.text(), b.attributes('data-ratio')])).toEqual([
      ['Free', 'null'],
      ['1:1', '1'],
      ['4:3', String(4 / 3)],
    ])
  })

  it('names no value without an attribute', () => {
    const w = row()
    expect(w.findAll('button').map((b) => Object.keys(b.attributes()).filter((n) => n.startsWith('data-') && !n.startsWith('data-v-')))).toEqual([[], [], []])
  })

  it.each([
    ['choice', 'choice'],
    ['bar', 'bar-btn'],
    ['chip', 'chip'],
  ])('the %s look gives every button the class %s', (look, name) => {
    expect(row({ look }).findAll('button').every((b) => b.classes().includes(name))).toBe(true)
  })

  it('marks the options isActive names, and the primary one', () => {
    const w = row({ isActive: (value: unknown) => value === 1 || value === null })
    expect(w.findAll('button').map((b) => [b.classes('active'), b.classes('primary')])).toEqual([
      [true, false],
      [true, false],
      [false, true],
    ])
  })

  it('reports the value of the button pressed, null included', async () => {
    const w = row()
    await w.findAll('button')[0].trigger('click')
    await w.findAll('button')[2].trigger('click')
    expect(w.emitted('pick')).toEqual([[null], [4 / 3]])
  })
})

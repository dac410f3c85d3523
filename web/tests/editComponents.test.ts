import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import CropOverlay from '../src/components/CropOverlay.vue'
import DeleteDialog from '../src/components/DeleteDialog.vue'
import EditModeBar from '../src/components/EditModeBar.vue'

describe('CropOverlay', () => {
  const mountOverlay = () =>
    mount(CropOverlay, { props: { width: 500, height: 400, selection: { x: 50, y: 40, width: 400, height: 320 } } })

  it('covers the picture and darkens everything outside the box', () => {
    const w = mountOverlay()
    expect(w.attributes('style')).toContain('width: 500px; height: 400px')
    const style = (side: string) => w.find(`.crop-mask-${side}`).attributes('style')
    expect(style('top')).toContain('height: 40px')
    expect(style('left')).toContain('top: 40px; width: 50px; height: 320px')
    expect(style('right')).toContain('left: 450px')
    expect(style('bottom')).toContain('top: 360px')
    expect(w.find('.crop-box').attributes('style')).toBe('left: 50px; top: 40px; width: 400px; height: 320px;')
    expect(w.findAll('.grid-line')).toHaveLength(4)
  })

  it.each(['nw', 'ne', 'sw', 'se'])('the %s handle starts its corner drag, and only that', async (corner) => {
    const w = mountOverlay()
    await w.find(`[data-handle="${corner}"]`).trigger('mousedown')
    expect(w.emitted('handleDown')!.map((e) => e[1])).toEqual([corner])
    expect(w.emitted('drawStart')).toBeUndefined()
  })

  it('a press in the box moves it; a press outside draws', async () => {
    const w = mountOverlay()
    await w.find('.crop-box').trigger('mousedown')
    expect(w.emitted('handleDown')!.map((e) => e[1])).toEqual(['move'])
    await w.find('.crop-mask-top').trigger('mousedown')
    expect(w.emitted('drawStart')).toHaveLength(1)
  })
})

describe('EditModeBar', () => {
  it('crop: the five ratios, the current one marked, then Cancel and Apply', async () => {
    const w = mount(EditModeBar, { props: { mode: 'crop', cropRatio: 16 / 9 } })
    expect(w.findAll('[data-ratio]').map((b) => b.text())).toEqual(['Free', '1:1', '4:3', '16:9', 'Original'])
    expect(w.find('.active').text()).toBe('16:9')
    expect(w.findAll('[data-action]').map((b) => b.text())).toEqual(['Cancel', 'Apply'])
    await w.find('[data-ratio="-1"]').trigger('click')
    await w.find('[data-ratio="null"]').trigger('click')
    expect(w.emitted('setCropRatio')).toEqual([[-1], [null]])
  })

  it('adjust: three sliders from -100 to 100 with their values; Reset, Cancel, Apply', async () => {
    const w = mount(EditModeBar, {
      props: { mode: 'adjust', adjustValues: { brightness: 12, contrast: 0, saturation: -7 } },
    })
    expect(w.findAll('.slider-label').map((l) => l.text())).toEqual(['Brightness', 'Contrast', 'Saturation'])
    expect(w.findAll('.slider-value').map((l) => l.text())).toEqual(['12', '0', '-7'])
    const input = w.find('input[name="contrast"]')
    expect([input.attributes('min'), input.attributes('max'), input.attributes('step')]).toEqual(['-100', '100', '1'])
    ;(input.element as HTMLInputElement).value = '33'
    await input.trigger('input')
    expect(w.emitted('adjustInput')).toEqual([['contrast', 33]])
    expect(w.findAll('[data-action]').map((b) => b.text())).toEqual(['Reset', 'Cancel', 'Apply'])
    await w.find('[data-action="reset"]').trigger('click')
    await w.find('[data-action="apply"]').trigger('click')
    expect([w.emitted('reset'), w.emitted('apply')]).toEqual([[[]], [[]]])
  })

  it('filter: four filters, the current one marked, and the intensity slider', async () => {
    const w = mount(EditModeBar, { props: { mode: 'filter', filterType: 'sepia', filterIntensity: 40 } })
    expect(w.findAll('[data-filter]').map((b) => b.text())).toEqual(['Black & white', 'Sepia', 'Sharpen', 'Blur'])
    expect(w.find('.active').text()).toBe('Sepia')
    expect(w.find('.slider-value').text()).toBe('40')
    await w.find('[data-filter="blur"]').trigger('click')
    const input = w.find('input[name="intensity"]')
    ;(input.element as HTMLInputElement).value = '0'
    await input.trigger('input')
    expect(w.emitted('setFilterType')).toEqual([['blur']])
    expect(w.emitted('intensityInput')).toEqual([[0]])
  })
})

describe('DeleteDialog', () => {
  it('shows the texts and the name as plain text, Delete highlighted and focused', async () => {
    const w = mount(DeleteDialog, {
      props: { show: true, imageName: '<b>x</b>.jpg', focusIndex: 1 },
      attachTo: document.body,
    })
    await nextTick()
    await nextTick()
    expect(w.find('h2').text()).toBe('Delete this image?')
    expect(w.text()).toContain('The image will be moved to the Trash.')
    expect(w.find('.delete-name').text()).toBe('<b>x</b>.jpg')
    expect(w.find('.btn-focused').attributes('data-action')).toBe('delete')
    expect(document.activeElement?.getAttribute('data-action')).toBe('delete')
    await w.setProps({ focusIndex: 0 })
    await nextTick()
    expect(document.activeElement?.getAttribute('data-action')).toBe('cancel')
    w.unmount()
  })

  it('a click outside the box or on Cancel closes it; Delete confirms', async () => {
    const w = mount(DeleteDialog, { props: { show: true, imageName: 'a.jpg', focusIndex: 1 } })
    await w.find('.modal-overlay').trigger('click')
    await w.find('.modal').trigger('click')
    await w.find('[data-action="cancel"]').trigger('click')
    await w.find('[data-action="delete"]').trigger('click')
    expect(w.emitted('cancel')).toHaveLength(2)
    expect(w.emitted('confirm')).toHaveLength(1)
  })

  it('draws nothing while closed', () => {
    const w = mount(DeleteDialog, { props: { show: false, imageName: 'a.jpg', focusIndex: 1 } })
    expect(w.find('.modal-overlay').exists()).toBe(false)
  })
})

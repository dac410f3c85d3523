import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { useMosaic } from '../src/composables/useMosaic'
import { createSelection } from '../src/composables/useSelection'

const NONE = { shiftKey: false, ctrlKey: false, metaKey: false }
const CTRL = { ...NONE, ctrlKey: true }

function setup(names = ['a.jpg', 'b.jpg', 'c.jpg']) {
  const selection = createSelection()
  const log: string[] = []
  let dragClick = false
  const filteredImages = ref(names.map((name) => ({ name, path: `/p/${name}` })))
  const mosaic = useMosaic({
    selection,
    filteredImages,
    goToIndex: (index) => log.push(`go ${index}`),
    takeDragClick: () => {
      const taken = dragClick
      dragClick = false
      return taken
    },
    scrollToCurrent: () => log.push('scroll'),
  })
  const selected = () => selection.getSelectedPaths()
  return { selection, mosaic, log, selected, endDrag: () => (dragClick = true) }
}

describe('the mosaic', () => {
  it('turning it on scrolls to the current tile after the grid is drawn and keeps the selection', async () => {
    const s = setup()
    s.selection.selectAll(['/p/b.jpg'])
    s.mosaic.toggleMosaic()
    expect(s.log).toEqual([])
    await nextTick()
    expect([s.mosaic.mosaicMode.value, s.log, s.selected()]).toEqual([true, ['scroll'], ['/p/b.jpg']])
  })

  it('turning it off empties the selection', () => {
    const s = setup()
    s.mosaic.toggleMosaic()
    s.selection.selectAll(['/p/a.jpg', '/p/c.jpg'])
    s.mosaic.toggleMosaic()
    expect([s.mosaic.mosaicMode.value, s.selected()]).toEqual([false, []])
  })

  it.each([
    ['a plain click selects the tile alone', [['/p/a.jpg', NONE], ['/p/c.jpg', NONE]], ['/p/c.jpg']],
    ['Ctrl adds and removes', [['/p/a.jpg', NONE], ['/p/c.jpg', CTRL], ['/p/a.jpg', CTRL]], ['/p/c.jpg']],
    ['Shift selects the range over the filtered list',
      [['/p/c.jpg', NONE], ['/p/a.jpg', { ...NONE, shiftKey: true }]], ['/p/c.jpg', '/p/a.jpg', '/p/b.jpg']],
  ] as const)('%s', (_name, clicks, expected) => {
    const s = setup()
    for (const [path, mods] of clicks) s.mosaic.tileClick(path, mods)
    expect(s.selected()).toEqual(expected)
  })

  it('the click that ends a drag changes nothing, the next one does', () => {
    const s = setup()
    s.mosaic.tileClick('/p/a.jpg', NONE)
    s.endDrag()
    s.mosaic.tileClick('/p/b.jpg', NONE)
    expect(s.selected()).toEqual(['/p/a.jpg'])
    s.mosaic.tileClick('/p/b.jpg', NONE)
    expect(s.selected()).toEqual(['/p/b.jpg'])
  })

  it('a double-click empties the selection, shows that image and leaves the mosaic', () => {
    const s = setup()
    s.mosaic.toggleMosaic()
    s.selection.selectAll(['/p/a.jpg'])
    s.mosaic.tileDblclick(2)
    expect([s.selected(), s.log, s.mosaic.mosaicMode.value]).toEqual([[], ['go 2'], false])
  })

  it('select all takes exactly the filtered list', () => {
    const s = setup(['x.png', 'y.png'])
    s.selection.selectAll(['/elsewhere/z.jpg'])
    s.mosaic.selectAllShown()
    expect(s.selected()).toEqual(['/p/x.png', '/p/y.png'])
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref } from 'vue'
import { createSelection, type ClickModifiers } from '../src/composables/useSelection'
import { useSelectionDrag } from '../src/composables/useSelectionDrag'
import { useMoveFiles } from '../src/composables/useMoveFiles'
import { indexAfterRemoval, sourcesForMove } from '../src/lib/moves'
import type { ImageItem } from '../src/lib/folderPaths'

const order = ['a', 'b', 'c', 'd', 'e', 'f']
const plain: ClickModifiers = { shiftKey: false, ctrlKey: false, metaKey: false }
const ctrl = { ...plain, ctrlKey: true }
const cmd = { ...plain, metaKey: true }
const shift = { ...plain, shiftKey: true }
const shiftCtrl = { ...plain, shiftKey: true, ctrlKey: true }

type Click = [string, ClickModifiers]

describe('the click rule', () => {
  it.each<[string, Click[], string[], string | null]>([
    ['a plain click selects alone', [['b', plain], ['d', plain]], ['d'], 'd'],
    ['Ctrl adds and removes', [['b', ctrl], ['d', ctrl], ['b', ctrl]], ['d'], 'b'],
    ['Cmd acts as Ctrl', [['b', cmd], ['d', cmd]], ['b', 'd'], 'd'],
    ['Shift extends from the anchor, both ends included', [['b', plain], ['d', shift]], ['b', 'c', 'd'], 'b'],
    ['a range backwards', [['e', plain], ['c', shift]], ['e', 'c', 'd'], 'e'],
    ['successive Shift-clicks extend from one anchor and only add', [['c', plain], ['f', shift], ['a', shift]], ['c', 'd', 'e', 'f', 'a', 'b'], 'c'],
    ['members outside a range stay', [['a', ctrl], ['d', ctrl], ['f', shift]], ['a', 'd', 'e', 'f'], 'd'],
    ['Shift without an anchor is a plain click', [['c', shift]], ['c'], 'c'],
    ['Shift-click on the anchor keeps it', [['c', plain], ['c', shift]], ['c'], 'c'],
  ])('%s', (_case, clicks, selected, anchor) => {
    const s = createSelection()
    for (const [path, mods] of clicks) s.toggleSelect(path, mods, order)
    expect([s.getSelectedPaths(), s.anchor.value]).toEqual([selected, anchor])
    expect(s.selectedCount.value).toBe(selected.length)
  })

  it.each([
    ['a plain click', shift, ['c']],
    ['a Ctrl click', shiftCtrl, ['a', 'c']],
  ])('after select all, which sets no anchor, Shift acts as %s and sets the anchor', (_case, mods, selected) => {
    const s = createSelection()
    s.selectAll(['a'])
    s.toggleSelect('c', mods, order)
    expect([s.getSelectedPaths(), s.anchor.value]).toEqual([selected, 'c'])
  })

  it('a Shift-click over a list without the anchor changes nothing', () => {
    const s = createSelection()
    s.toggleSelect('a', plain, order)
    s.toggleSelect('c', shift, ['b', 'c'])
    expect(s.getSelectedPaths()).toEqual(['a'])
  })

  it('a Shift-click without a list acts by the other keys', () => {
    const s = createSelection()
    s.toggleSelect('a', plain, order)
    s.toggleSelect('c', shiftCtrl)
    expect(s.getSelectedPaths()).toEqual(['a', 'c'])
  })

  it('images that a filter hides are not selected by a range', () => {
    const s = createSelection()
    s.toggleSelect('a', plain, order)
    s.toggleSelect('f', shift, ['a', 'c', 'f'])
    expect(s.getSelectedPaths()).toEqual(['a', 'c', 'f'])
  })

  it('replaces the set at each change; select all and clear', () => {
    const s = createSelection()
    const before = s.selectedPaths.value
    s.selectAll(order)
    expect(s.selectedPaths.value).not.toBe(before)
    expect(s.isSelected('e')).toBe(true)
    s.clearSelection()
    expect([s.selectedCount.value, s.anchor.value]).toEqual([0, null])
  })
})

function mouse(type: string, x: number, y: number, init: MouseEventInit = {}) {
  return new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, ...init })
}

describe('the drag', () => {
  let scope: ReturnType<typeof effectScope>
  let s: ReturnType<typeof createSelection>
  let drops: string[]
  let drag: ReturnType<typeof useSelectionDrag>

  beforeEach(() => {
    scope = effectScope()
    s = createSelection()
    drops = []
    drag = scope.run(() => useSelectionDrag({ selection: s, onDrop: (folder) => drops.push(folder) }))!
  })
  afterEach(() => scope.stop())

  it.each([
    [4, 0, false],
    [0, 4, false],
    [3, 3, false],
    [5, 0, true],
    [3, 4, true],
    [-4, -3, true],
  ])('a travel of (%i, %i) is a drag: %s', (dx, dy, isDrag) => {
    drag.pressImage('a', mouse('mousedown', 100, 100))
    s.setDropTarget('/dest')
    document.dispatchEvent(mouse('mousemove', 100 + dx, 100 + dy))
    expect(s.isDragActive.value).toBe(isDrag)
    if (isDrag) expect([s.dragGhostX.value, s.dragGhostY.value]).toEqual([100 + dx, 100 + dy])
    document.dispatchEvent(mouse('mouseup', 100 + dx, 100 + dy))
    expect(drops).toEqual(isDrag ? ['/dest'] : [])
    expect([s.isDragActive.value, s.dropTargetPath.value]).toEqual([false, null])
    expect(drag.takeDragClick()).toBe(isDrag)
  })

  it('a plain press on an unselected image selects it alone at once, keeping the anchor', () => {
    s.toggleSelect('c', plain, order)
    drag.pressImage('a', mouse('mousedown', 0, 0))
    expect([s.getSelectedPaths(), s.anchor.value]).toEqual([['a'], 'c'])
  })

  it('a plain press inside a larger selection keeps it for the drag', () => {
    s.selectAll(['a', 'b', 'c'])
    drag.pressImage('b', mouse('mousedown', 0, 0))
    expect(s.getSelectedPaths()).toEqual(['a', 'b', 'c'])
  })

  it('a modified press on an unselected image starts nothing', () => {
    drag.pressImage('a', mouse('mousedown', 0, 0, { ctrlKey: true }))
    document.dispatchEvent(mouse('mousemove', 50, 0))
    expect([s.selectedCount.value, s.isDragActive.value]).toEqual([0, false])
  })

  it.each([[1], [2]])('button %i does nothing', (button) => {
    drag.pressImage('a', mouse('mousedown', 0, 0, { button }))
    document.dispatchEvent(mouse('mousemove', 50, 0))
    expect([s.selectedCount.value, s.isDragActive.value]).toEqual([0, false])
  })

  it('a drop outside every folder moves nothing; the listeners are gone after the release', () => {
    drag.pressImage('a', mouse('mousedown', 0, 0))
    document.dispatchEvent(mouse('mousemove', 20, 0))
    document.dispatchEvent(mouse('mouseup', 20, 0))
    document.dispatchEvent(mouse('mousemove', 40, 0))
    expect([drops, s.isDragActive.value, s.getSelectedPaths()]).toEqual([[], false, ['a']])
  })

  it('the next press clears the ignored click of a drag released elsewhere', () => {
    drag.pressImage('a', mouse('mousedown', 0, 0))
    document.dispatchEvent(mouse('mousemove', 20, 0))
    document.dispatchEvent(mouse('mouseup', 20, 0))
    drag.pressImage('b', mouse('mousedown', 0, 0))
    document.dispatchEvent(mouse('mouseup', 0, 0))
    expect(drag.takeDragClick()).toBe(false)
  })

  it('stops following the pointer when its scope ends', () => {
    drag.pressImage('a', mouse('mousedown', 0, 0))
    scope.stop()
    document.dispatchEvent(mouse('mousemove', 20, 0))
    expect(s.isDragActive.value).toBe(false)
  })

})

describe('the move rules', () => {
  it.each([
    [['/a/1.jpg', '/b/2.jpg', '/b/sub/3.jpg'], '/b', ['/a/1.jpg', '/b/sub/3.jpg']],
    [['/a/1.jpg'], '/b/', ['/a/1.jpg']],
    [['/b/1.jpg'], '/b/', []],
    [['/1.jpg', '/a/2.jpg'], '/', ['/a/2.jpg']],
    [['/bb/1.jpg'], '/b', ['/bb/1.jpg']],
  ])('of %j into %s, sends %j', (selected, folder, expected) => {
    expect(sourcesForMove(selected, folder)).toEqual(expected)
  })

  it.each([[0, 3, 0], [2, 3, 2], [3, 3, 2], [5, 1, 0], [4, 0, 0]])('index %i in %i images → %i', (i, n, out) => {
    expect(indexAfterRemoval(i, n)).toBe(out)
  })
})

describe('the move answer', () => {
  const item = (path: string): ImageItem => ({ name: path.slice(path.lastIndexOf('/') + 1), path })

  function setup(paths: string[], index: number, selected: string[]) {
    const selection = createSelection()
    selection.selectAll(selected)
    const images = ref<readonly ImageItem[]>(paths.map(item))
    const currentIndex = ref(index)
    const log: string[] = []
    const followed: unknown[] = []
    const moveFiles = vi.fn()
    /** Files no longer on disk. */
    const gone = new Set<string>()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const move = useMoveFiles({
      selection,
      ratings: { followMoves: (m) => followed.push(['ratings', m]) },
      albums: { followMoves: (m) => followed.push(['albums', m]) },
      list: { images, filteredImages: images, currentIndex },
      viewer: { loadImage: (p) => log.push(`load ${p}`), clearCurrentImage: () => log.push('clear') },
      currentFolder: ref('/src'),
      thumbnails: { forgetThumbnails: (p) => log.push(`thumbs ${p.join(',')}`) },
      listings: { forget: (f) => log.push(`forget ${f}`) },
      tree: { loadFolderChildren: (f) => log.push(`children ${f}`) },
      moveFiles,
      fileExists: async (p) => !gone.has(p),
      showToast: (text) => log.push(`toast ${text}`),
      t: (key, params) => `${key}${params ? JSON.stringify(params) : ''}`,
    })
    return { selection, images, currentIndex, log, followed, moveFiles, gone, errors, move }
  }
  afterEach(() => vi.restoreAllMocks())

  const paths = ['/src/a.jpg', '/src/b.jpg', '/src/c.jpg', '/src/d.jpg']

  it('takes the moved files out, keeps the position, follows ratings and albums, and counts the toast', async () => {
    const s = setup(paths, 2, ['/src/a.jpg', '/src/b.jpg'])
    const moved = [
      { source: '/src/a.jpg', destination: '/dst/a.jpg' },
      { source: '/src/b.jpg', destination: '/dst/b_1.jpg' },
    ]
    s.moveFiles.mockResolvedValue({ success: true, moved, error: null })
    await s.move.moveSelectionTo('/dst')
    expect(s.moveFiles).toHaveBeenCalledWith(['/src/a.jpg', '/src/b.jpg'], '/dst')
    expect(s.images.value.map((i) => i.path)).toEqual(['/src/c.jpg', '/src/d.jpg'])
    expect(s.currentIndex.value).toBe(1)
    expect(s.log).toEqual([
      'load /src/d.jpg',
      'thumbs /src/a.jpg,/src/b.jpg',
      'forget /dst',
      'children /dst',
      'forget /src',
      'toast imagesMoved{"n":"2"}',
    ])
    expect(s.followed).toEqual([['ratings', moved], ['albums', moved]])
    expect(s.selection.selectedCount.value).toBe(0)
    expect(s.errors).not.toHaveBeenCalled()
  })

  it('a partial failure moves what moved, and its notice says how many were moved, how many not, and why', async () => {
    const s = setup(paths, 0, ['/src/a.jpg', '/src/b.jpg', '/src/c.jpg'])
    s.moveFiles.mockResolvedValue({
      success: false,
      moved: [{ source: '/src/b.jpg', destination: '/dst/b.jpg' }],
      error: 'Failed to move /src/a.jpg: x; Failed to move /src/c.jpg: y',
    })
    await s.move.moveSelectionTo('/dst')
    expect(s.images.value.map((i) => i.path)).toEqual(['/src/a.jpg', '/src/c.jpg', '/src/d.jpg'])
    expect(s.log.at(-1)).toBe(
      'toast imagesPartlyMoved{"n":"1","count":"2"}: Failed to move /src/a.jpg: x; Failed to move /src/c.jpg: y',
    )
    expect(s.errors).toHaveBeenCalledWith('Move error:', 'Failed to move /src/a.jpg: x; Failed to move /src/c.jpg: y')
    expect(s.selection.selectedCount.value).toBe(0)
  })

  it('when every file fails: the notice gives the reason, the list and the selection stay', async () => {
    const s = setup(paths, 1, ['/src/a.jpg'])
    s.moveFiles.mockResolvedValue({ success: false, moved: [], error: 'Destination is not a directory: /dst' })
    await s.move.moveSelectionTo('/dst')
    expect([s.images.value.length, s.log, s.followed, s.selection.selectedCount.value]).toEqual([
      4, ['toast imagesNotMoved{"count":"1"}: Destination is not a directory: /dst'], [], 1,
    ])
    expect(s.errors).toHaveBeenCalledWith('Move error:', 'Destination is not a directory: /dst')
  })

  it.each([
    ['none moved', [], ['/src/c.jpg', '/src/d.jpg'], 'toast imagesNotMoved{"count":"3"}: gone'],
    ['one moved', [{ source: '/src/a.jpg', destination: '/dst/a.jpg' }], ['/src/c.jpg', '/src/d.jpg'], 'toast imagesPartlyMoved{"n":"1","count":"2"}: gone'],
  ])('files that have gone from the disk leave the list (%s)', async (_case, moved, left, toast) => {
    // b has gone, and a too unless it moved; c did not move but is still there
    const s = setup(paths, 0, ['/src/a.jpg', '/src/b.jpg', '/src/c.jpg'])
    s.gone.add('/src/b.jpg')
    if (moved.length === 0) s.gone.add('/src/a.jpg')
    s.moveFiles.mockResolvedValue({ success: false, moved, error: 'gone' })
    await s.move.moveSelectionTo('/dst')
    expect(s.images.value.map((i) => i.path)).toEqual(left)
    expect(s.log).toContain('thumbs /src/a.jpg,/src/b.jpg')
    expect(s.log.at(-1)).toBe(toast)
    expect(s.followed).toEqual([['ratings', moved], ['albums', moved]])
  })

  it('a failed request shows the error toast and changes nothing', async () => {
    const s = setup(paths, 1, ['/src/a.jpg'])
    s.moveFiles.mockRejectedValue('invalid args sources')
    await s.move.moveSelectionTo('/dst')
    expect([s.images.value.length, s.log, s.selection.selectedCount.value]).toEqual([4, ['toast moveError'], 1])
    expect(s.errors).toHaveBeenCalledWith('Move files failed:', 'invalid args sources')
  })

  it('the current position past the end goes to the last image; an emptied list shows nothing', async () => {
    const s = setup(paths, 3, paths.slice(2))
    s.moveFiles.mockResolvedValue({
      success: true, moved: paths.slice(2).map((p) => ({ source: p, destination: p.replace('/src', '/dst') })), error: null,
    })
    await s.move.moveSelectionTo('/dst')
    expect([s.currentIndex.value, s.log[0]]).toEqual([1, 'load /src/b.jpg'])

    const e = setup(paths.slice(0, 2), 1, paths.slice(0, 2))
    e.moveFiles.mockResolvedValue({
      success: true, moved: paths.slice(0, 2).map((p) => ({ source: p, destination: p.replace('/src', '/dst') })), error: null,
    })
    await e.move.moveSelectionTo('/dst')
    expect([e.currentIndex.value, e.log[0], e.images.value]).toEqual([0, 'clear', []])
  })

  it('leaves out sources already in the destination, and sends nothing when none remain', async () => {
    const s = setup(paths, 0, ['/dst/x.jpg', '/src/a.jpg'])
    s.moveFiles.mockResolvedValue({ success: true, moved: [], error: null })
    await s.move.moveSelectionTo('/dst/')
    expect(s.moveFiles).toHaveBeenCalledWith(['/src/a.jpg'], '/dst/')

    const n = setup(paths, 0, ['/src/a.jpg', '/src/b.jpg'])
    await n.move.moveSelectionTo('/src')
    expect(n.moveFiles).not.toHaveBeenCalled()
    expect([n.selection.selectedCount.value, n.log]).toEqual([2, []])
  })

  it('does nothing with an empty selection', async () => {
    const s = setup(paths, 0, [])
    await s.move.moveSelectionTo('/dst')
    expect(s.moveFiles).not.toHaveBeenCalled()
  })

  it('handles the answer with the state of its arrival', async () => {
    const s = setup(paths, 0, ['/src/a.jpg'])
    let answer!: (value: unknown) => void
    s.moveFiles.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const pending = s.move.moveSelectionTo('/dst')
    s.selection.selectAll(['/src/c.jpg'])
    s.images.value = [...s.images.value, item('/src/e.jpg')]
    answer({ success: true, moved: [{ source: '/src/a.jpg', destination: '/dst/a.jpg' }], error: null })
    await pending
    expect(s.images.value.map((i) => i.path)).toEqual(['/src/b.jpg', '/src/c.jpg', '/src/d.jpg', '/src/e.jpg'])
    expect(s.selection.selectedCount.value).toBe(0)
  })
})

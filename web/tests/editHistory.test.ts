import { describe, expect, it } from 'vitest'
import { useEditHistory, type EditHistoryEntry } from '../src/composables/useEditHistory'

const entry = (n: number, imagePath = `/p/${n}.jpg`): EditHistoryEntry => ({
  type: 'rotate',
  imagePath,
  cachedCopyPath: `/u/${n}.jpg`,
  degrees: 90,
})
const copies = (list: EditHistoryEntry[]) => list.map((e) => e.cachedCopyPath)

describe('edit history', () => {
  it('starts empty', () => {
    const h = useEditHistory()
    expect([h.canUndo.value, h.canRedo.value]).toEqual([false, false])
    expect(h.popUndo()).toBeNull()
    expect(h.popRedo()).toBeNull()
  })

  it('moves entries between the lists, most recent last', () => {
    const h = useEditHistory()
    h.pushAction(entry(1))
    h.pushAction(entry(2))
    expect(h.popUndo()?.cachedCopyPath).toBe('/u/2.jpg')
    expect(copies(h.undoStack.value)).toEqual(['/u/1.jpg'])
    expect(copies(h.redoStack.value)).toEqual(['/u/2.jpg'])
    expect([h.canUndo.value, h.canRedo.value]).toEqual([true, true])
    expect(h.popRedo()?.cachedCopyPath).toBe('/u/2.jpg')
    expect(copies(h.undoStack.value)).toEqual(['/u/1.jpg', '/u/2.jpg'])
    expect(h.canRedo.value).toBe(false)
  })

  it('empties the redo list on a new entry', () => {
    const h = useEditHistory()
    h.pushAction(entry(1))
    h.pushAction(entry(2))
    h.popUndo()
    h.pushAction(entry(3))
    expect(h.canRedo.value).toBe(false)
    expect(copies(h.undoStack.value)).toEqual(['/u/1.jpg', '/u/3.jpg'])
  })

  it('keeps the last 20: the 21st entry drops the oldest', () => {
    const h = useEditHistory()
    for (let n = 1; n <= 21; n++) h.pushAction(entry(n))
    expect(h.undoStack.value).toHaveLength(20)
    expect(h.undoStack.value[0].cachedCopyPath).toBe('/u/2.jpg')
    let undone = 0
    while (h.popUndo()) undone++
    expect(undone).toBe(20)
    expect(h.redoStack.value).toHaveLength(20)
  })

  it('clearForImage removes one file’s entries from both lists, keeping the others in order', () => {
    const h = useEditHistory()
    h.pushAction(entry(1, '/a.jpg'))
    h.pushAction(entry(2, '/b.jpg'))
    h.pushAction(entry(3, '/a.jpg'))
    h.pushAction(entry(4, '/b.jpg'))
    h.pushAction(entry(5, '/a.jpg'))
    h.popUndo()
    h.popUndo()
    h.clearForImage('/a.jpg')
    expect(copies(h.undoStack.value)).toEqual(['/u/2.jpg'])
    expect(copies(h.redoStack.value)).toEqual(['/u/4.jpg'])
  })

  it('returns an entry whose undo or redo did not happen to the list it came from', () => {
    const h = useEditHistory()
    h.pushAction(entry(1))
    h.pushAction(entry(2))
    const undone = h.popUndo()!
    h.returnUndo(undone)
    expect(copies(h.undoStack.value)).toEqual(['/u/1.jpg', '/u/2.jpg'])
    expect(h.canRedo.value).toBe(false)
    h.popUndo()
    const redone = h.popRedo()!
    h.returnRedo(redone)
    expect(copies(h.undoStack.value)).toEqual(['/u/1.jpg'])
    expect(copies(h.redoStack.value)).toEqual(['/u/2.jpg'])
  })

  it('renames a file in every entry that wrote it', () => {
    const h = useEditHistory()
    h.pushAction(entry(1, '/x.jpg'))
    h.pushAction(entry(2, '/y.jpg'))
    h.popUndo()
    h.pushAction(entry(3, '/y.jpg'))
    h.popUndo()
    h.renameImage('/y.jpg', '/y_1.jpg')
    expect(h.redoStack.value.map((e) => e.imagePath)).toEqual(['/y_1.jpg'])
    expect(h.undoStack.value.map((e) => e.imagePath)).toEqual(['/x.jpg'])
  })
})

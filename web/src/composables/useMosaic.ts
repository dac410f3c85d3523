// The mosaic view's switch and the page's answers to its tiles: a click runs the selection click
// rule (unless it ends a drag), a double-click shows that image alone, Ctrl+A selects the whole
// filtered list. Leaving the mosaic by its toggle empties the selection; turning it on brings the
// current tile into view once the grid is drawn.
import { nextTick, ref, type Ref } from 'vue'
import type { ImageItem } from '../lib/folderPaths'
import type { ClickModifiers, Selection } from './useSelection'

export interface MosaicOptions {
  selection: Pick<Selection, 'toggleSelect' | 'selectAll' | 'clearSelection'>
  filteredImages: Readonly<Ref<readonly ImageItem[]>>
  /** The viewer's move to a position of the filtered list. */
  goToIndex(index: number): void
  /** True for the click the browser sends after a drag (the drag's own answer). */
  takeDragClick(): boolean
  /** Scrolls the grid so that the current tile sits in the middle of the view. */
  scrollToCurrent(): void
}

export function useMosaic(options: MosaicOptions) {
  const { selection } = options
  /** Not stored: every start of the page shows the single-image view. */
  const mosaicMode = ref(false)
  const shownPaths = () => options.filteredImages.value.map((image) => image.path)

  function toggleMosaic(): void {
    mosaicMode.value = !mosaicMode.value
    if (mosaicMode.value) void nextTick(options.scrollToCurrent)
    else selection.clearSelection()
  }

  function tileClick(path: string, event: ClickModifiers): void {
    if (options.takeDragClick()) return
    selection.toggleSelect(path, event, shownPaths())
  }

  function tileDblclick(index: number): void {
    selection.clearSelection()
    options.goToIndex(index)
    mosaicMode.value = false
  }

  function selectAllShown(): void {
    selection.selectAll(shownPaths())
  }

  return { mosaicMode, toggleMosaic, tileClick, tileDblclick, selectAllShown }
}

export type Mosaic = ReturnType<typeof useMosaic>

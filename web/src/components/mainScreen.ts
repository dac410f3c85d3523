// The components that only the main screen (a folder or favourites view), its dialogs and its
// overlays use. The empty screen shows none of them, so they are a script of their own, loaded
// after the first frame (see lateComponents.ts).
export { default as CropOverlay } from './CropOverlay.vue'
export { default as DeleteDialog } from './DeleteDialog.vue'
export { default as DragGhost } from './DragGhost.vue'
export { default as EditModeBar } from './EditModeBar.vue'
export { default as EditPreview } from './EditPreview.vue'
export { default as ImageContextMenu } from './ImageContextMenu.vue'
export { default as ImageViewer } from './ImageViewer.vue'
export { default as InfoPanel } from './InfoPanel.vue'
export { default as MosaicGrid } from './MosaicGrid.vue'
export { default as SearchPanel } from './SearchPanel.vue'
export { default as SetDefaultHelp } from './SetDefaultHelp.vue'
export { default as SettingsModal } from './SettingsModal.vue'
export { default as SlideshowOverlay } from './SlideshowOverlay.vue'
export { default as StageMessage } from './StageMessage.vue'
export { default as ThumbnailsBar } from './ThumbnailsBar.vue'
export { default as Toolbar } from './Toolbar.vue'

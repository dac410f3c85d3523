// Outline icons of the toolbar and its More actions menu, as SVG path data on a 24 x 24 grid.
// Names ending in "Solid" are filled shapes; the others are stroked.

const ring = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0z`

export const TOOLBAR_ICONS = {
  folder: 'M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  chevronLeft: 'M15 6l-6 6 6 6',
  chevronRight: 'M9 6l6 6-6 6',
  undo: 'M9 14L4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11',
  redo: 'M15 14l5-5-5-5M20 9H9.5a5.5 5.5 0 0 0 0 11H13',
  openImage: 'M4 4h16v16H4zM4 16l5-5 4 4 3-3 4 4M15.5 8.5h.01',
  openFolder: 'M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v2H3zM3 10h18l-2 10H5z',
  zoomOut: `${ring(11, 11, 7)}M16 16l5 5M8 11h6`,
  zoomIn: `${ring(11, 11, 7)}M16 16l5 5M8 11h6M11 8v6`,
  fit: 'M14 4h6v6M10 20H4v-6M20 4l-7 7M4 20l7-7',
  fullscreenEnter: 'M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5',
  fullscreenLeave: 'M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5',
  info: `${ring(12, 12, 9)}M12 11v6M12 7.5v.5`,
  thumbnails: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z',
  mosaic:
    'M4 4h4v4H4zM10 4h4v4h-4zM16 4h4v4h-4zM4 10h4v4H4zM10 10h4v4h-4zM16 10h4v4h-4zM4 16h4v4H4zM10 16h4v4h-4zM16 16h4v4h-4z',
  playSolid: 'M7 5v14l12-7z',
  stopSolid: 'M6 6h12v12H6z',
  search: `${ring(11, 11, 7)}M16 16l5 5`,
  heart: 'M12 20s-7-4.5-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.5-7 10-7 10z',
  settings: `${ring(12, 12, 3)}M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1`,
  rotateLeft: 'M3 4v6h6M3.5 10A8.5 8.5 0 1 1 6 17',
  rotateRight: 'M21 4v6h-6M20.5 10A8.5 8.5 0 1 0 18 17',
  moreSolid: `${ring(5, 12, 1.6)}${ring(12, 12, 1.6)}${ring(19, 12, 1.6)}`,
  print: 'M6 9V3h12v6M6 18H4v-7h16v7h-2M6 14h12v7H6z',
  trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6',
  flipHorizontal: 'M12 3v18M9 7L4 17h5zM15 7l5 10h-5z',
  flipVertical: 'M3 12h18M7 9l10-5v5zM7 15l10 5v-5z',
  crop: 'M6 2v16h16M2 6h16v16',
  adjust: 'M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1M15 4v4M9 10v4M17 16v4',
  filter: `${ring(9, 9, 5)}${ring(15, 15, 5)}`,
  restore: 'M3 12a9 9 0 1 0 3-6.7L3 8M3 3v5h5',
} as const

export type ToolbarIcon = keyof typeof TOOLBAR_ICONS

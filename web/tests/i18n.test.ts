import { describe, expect, it } from 'vitest'
import { dictionaries, LOCALES, type LocaleCode } from '../src/i18n'

// Every identifier of the interface, in dictionary order.
const IDS = `files chooseRootFolder close macintoshHD quickAccess quickAccessDesktop
quickAccessDocuments quickAccessPictures quickAccessDownloads quickAccessVolumes remove fileTree openImageOrFolder
openAnImage openAFolder open navigation zoom fullscreen settings setAsDefault goBack goForward
openImage openFolder zoomOut zoomIn zoom100 fitWindow fullscreenF info thumbnails mosaic slideshow
stopSlideshow undo redo undoError edition rotateLeft rotateRight flipHorizontal flipVertical crop
cropFree cropOriginal cropApply adjust adjustBrightness adjustContrast adjustSaturation adjustReset
adjustApply filter filterGrayscale filterSepia filterSharpen filterBlur filterIntensity filterApply
filterReset restoreOriginal restoreOriginalConfirm moreActions print deleteImage confirmDelete
confirmDeleteMessage cancel delete deleteError prevImage nextImage noImagesInFolder file dimensions
size date camera exposure aperture iso focalLength location editExif stripExif exifDescription
exifMake exifModel exifRemoveGps exifApply setDefaultTitle setDefaultIntro setDefaultStep1
setDefaultStep2 setDefaultStep3 setDefaultStep4 setDefaultStep5 understood startup openLastFolder
lastFolder display reverseGeocoding reverseGeocodingHint behavior skipDeleteConfirmation
skipDeleteConfirmationHint updates downloading newVersionAvailable installUpdate checkUpdates
currentVersion noUpdateAvailable updatesNotConfigured error language theme themeLight themeDark
themeSystem resume pause stop fileBrowser alwaysUseMacintoshHDAsRoot alwaysUseMacintoshHDAsRootHint
restoreDefaultQuickAccess restoreDefaultQuickAccessHint quickAccessRestored
quickAccessAlreadyComplete copyPath addToQuickAccess confirmRemoveQuickAccess search
searchPlaceholder filterByExtension filterBySize allSizes clearFilters noResults sizeSmall sizeMedium
sizeLarge sizeVeryLarge sizeHuge favorites favoritesPanel byRating albums createAlbum deleteAlbum
renameAlbum addToAlbum newAlbum noAlbums rating clearRating rateImage albumName confirmDeleteAlbum
photos nImagesSelected imagesMoved moveError deselectAll heicConversionFailed rawPreviewMissing
imageLoadFailed undoCopyError pathNotFound ok editError undoCopyGone imagesPartlyMoved imagesNotMoved`.split(/\s+/)

const ENGLISH_ONLY = ['nImagesSelected', 'imagesMoved', 'moveError', 'deselectAll']
const STEPS = [1, 2, 3, 4, 5].map((n) => `setDefaultStep${n}`)
const PLACEHOLDERS: Record<string, string | string[]> = {
  nImagesSelected: 'n',
  imagesMoved: 'n',
  quickAccessRestored: 'count',
  photos: 'count',
  confirmRemoveQuickAccess: 'name',
  confirmDeleteAlbum: 'name',
  pathNotFound: 'name',
  imagesPartlyMoved: ['n', 'count'],
  imagesNotMoved: 'count',
}
// Key hints that read the same in every language.
const HINTS: Record<string, string> = {
  fileTree: 'T', goBack: 'Ctrl+[', goForward: 'Ctrl+]', openImage: 'Ctrl+O', zoomOut: '-',
  zoomIn: '+', zoom100: '0', fitWindow: 'A', fullscreenF: 'F', info: 'I', thumbnails: 'M',
  mosaic: 'G', slideshow: 'S', stopSlideshow: 'S', undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z',
  rotateLeft: 'L', rotateRight: 'R', flipHorizontal: 'H', flipVertical: 'V', crop: 'C',
  adjust: 'J', filter: 'W', print: 'Ctrl+P', prevImage: '←', nextImage: '→', search: 'Ctrl+F',
  favoritesPanel: 'B',
}

// Per language: identifiers held, the names of the Delete, Escape and Space keys, the
// small-files size preset.
const LANGUAGES: [LocaleCode, number, string, string, string, string][] = [
  ['fr', 177, 'Suppr', 'Échap', 'Espace', '< 100 Ko'],
  ['en', 177, 'Del', 'Escape', 'Space', '< 100 KB'],
  ['it', 173, 'Canc', 'Esc', 'Spazio', '< 100 KB'],
  ['es', 173, 'Supr', 'Esc', 'Espacio', '< 100 KB'],
  ['de', 173, 'Entf', 'Esc', 'Leertaste', '< 100 KB'],
  ['pt', 173, 'Del', 'Esc', 'Espaço', '< 100 KB'],
]

const placeholdersOf = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1])
const tagsOf = (text: string) => text.match(/<\/?[a-z][^>]*>/gi) ?? []

describe('interface dictionaries', () => {
  it('has 177 identifiers and six languages in their order', () => {
    expect(IDS).toHaveLength(177)
    expect(new Set(IDS).size).toBe(177)
    expect(Object.keys(dictionaries)).toEqual([...LOCALES])
    expect(LOCALES).toEqual(['fr', 'en', 'it', 'es', 'de', 'pt'])
  })

  describe.each(LANGUAGES)('%s', (code, count, del, esc, space, small) => {
    const dictionary = dictionaries[code] as Record<string, string>
    const expected = count === IDS.length ? IDS : IDS.filter((id) => !ENGLISH_ONLY.includes(id))

    it('holds exactly its identifiers, in dictionary order, each with a text', () => {
      expect(Object.keys(dictionary)).toEqual(expected)
      for (const id of expected) expect(dictionary[id].trim(), id).not.toBe('')
    })

    it('keeps the placeholders, each at most once', () => {
      for (const id of expected) {
        const want = [PLACEHOLDERS[id] ?? []].flat()
        expect(placeholdersOf(dictionary[id]), id).toEqual(want)
      }
    })

    it('has markup only in the set-as-default steps, and only strong emphasis pairs', () => {
      for (const id of expected) {
        const tags = tagsOf(dictionary[id])
        if (!STEPS.includes(id)) {
          expect(tags, id).toEqual([])
          continue
        }
        let open = false
        for (const tag of tags) {
          expect(tag, id).toBe(open ? '</strong>' : '<strong>')
          open = !open
        }
        expect(open, id).toBe(false)
      }
    })

    it('uses Linux words: Ctrl, never Cmd, ⌘ or macOS names', () => {
      for (const id of expected) {
        expect(dictionary[id], id).not.toMatch(/Cmd|⌘|Macintosh|Finder|Get Info/)
      }
    })

    it('ends button titles with their key hints', () => {
      for (const [id, hint] of Object.entries(HINTS)) {
        expect(dictionary[id].endsWith(` (${hint})`), `${id}: ${dictionary[id]}`).toBe(true)
      }
      expect(dictionary.deleteImage).toMatch(new RegExp(` \\(${del}\\)$`))
      expect(dictionary.stop).toMatch(new RegExp(` \\(${esc}\\)$`))
      expect(dictionary.pause).toMatch(new RegExp(` \\(${space}\\)$`))
      expect(dictionary.resume).toMatch(new RegExp(` \\(${space}\\)$`))
    })

    it('writes sizes in its units and names the product', () => {
      expect(dictionary.sizeSmall).toBe(small)
      const unit = code === 'fr' ? /Mo$/ : /MB$/
      for (const id of ['sizeMedium', 'sizeLarge', 'sizeVeryLarge', 'sizeHuge']) {
        expect(dictionary[id]).toMatch(unit)
      }
      for (const id of ['setDefaultTitle', 'setDefaultIntro', 'setDefaultStep3']) {
        expect(dictionary[id]).toContain('Yarvo Viewer')
      }
    })

    it('renders the set-as-default steps as bold words without visible tags', () => {
      const list = document.createElement('ol')
      list.innerHTML = STEPS.map((id) => `<li>${dictionary[id]}</li>`).join('')
      expect(list.textContent).not.toMatch(/<|>/)
      const bold = [...list.querySelectorAll('strong')].map((el) => el.textContent)
      expect(bold.length).toBeGreaterThanOrEqual(4)
      expect(bold).toContain('Yarvo Viewer')
    })
  })
})

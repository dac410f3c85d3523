// The interface dictionaries: language code -> identifier -> text.
export type Dictionary = Record<string, string>
export const LOCALES = ['fr', 'en', 'it', 'es', 'de', 'pt'] as const
export type LocaleCode = (typeof LOCALES)[number]

export const dictionaries: Record<LocaleCode, Dictionary> = {
  fr: {
    heicConversionFailed: "Cette image HEIC ne peut pas être convertie pour l'affichage.",
    rawPreviewMissing: "Ce fichier RAW ne contient pas d'aperçu affichable.",
    imageLoadFailed: "Impossible de lire cette image.",
  },
  en: {
    heicConversionFailed: "This HEIC image could not be converted for display.",
    rawPreviewMissing: "This RAW file holds no preview that can be shown.",
    imageLoadFailed: "This image could not be read.",
  },
  it: {
    heicConversionFailed: "Impossibile convertire questa immagine HEIC per la visualizzazione.",
    rawPreviewMissing: "Questo file RAW non contiene un'anteprima visualizzabile.",
    imageLoadFailed: "Impossibile leggere questa immagine.",
  },
  es: {
    heicConversionFailed: "No se pudo convertir esta imagen HEIC para mostrarla.",
    rawPreviewMissing: "Este archivo RAW no contiene una vista previa que se pueda mostrar.",
    imageLoadFailed: "No se pudo leer esta imagen.",
  },
  de: {
    heicConversionFailed: "Dieses HEIC-Bild konnte nicht zur Anzeige umgewandelt werden.",
    rawPreviewMissing: "Diese RAW-Datei enthält keine anzeigbare Vorschau.",
    imageLoadFailed: "Dieses Bild konnte nicht gelesen werden.",
  },
  pt: {
    heicConversionFailed: "Não foi possível converter esta imagem HEIC para exibição.",
    rawPreviewMissing: "Este ficheiro RAW não contém uma pré-visualização que possa ser mostrada.",
    imageLoadFailed: "Não foi possível ler esta imagem.",
  },
}

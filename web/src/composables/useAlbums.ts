// The user's albums: named lists of full image paths across folders, kept in local storage in
// creation order. A stored record the page cannot use is not shown, and stays in storage as it
// was. App makes the page's one store and hands it to whatever reads or changes it.
import { shallowRef } from 'vue'
import { readStored, writeStored } from '../lib/storage'
import {
  albumRecords, newAlbumId, parseAlbums, readAlbumRecords, rekeyImages, type Album, type PathMove,
} from '../lib/favorites'

export type { Album } from '../lib/favorites'
export const ALBUMS_KEY = 'yarvo-albums'

export function createAlbums(now: () => number = Date.now) {
  const text = readStored(ALBUMS_KEY)
  const albums = shallowRef<readonly Album[]>(parseAlbums(text))
  /** The records last read or written, kept to write the next change over. */
  let stored = readAlbumRecords(text)

  function replace(next: Album[]) {
    albums.value = next
    stored = albumRecords(next, stored)
    writeStored(ALBUMS_KEY, JSON.stringify(stored))
  }

  function update(id: string, change: (album: Album) => Album | null) {
    let changed = false
    const next = albums.value.map((album) => {
      if (album.id !== id) return album
      const updated = change(album)
      if (!updated) return album
      changed = true
      return updated
    })
    if (changed) replace(next)
  }

  function createAlbum(name: string): Album {
    const album: Album = { id: newAlbumId(), name, images: [], createdAt: now() }
    replace([...albums.value, album])
    return album
  }

  function deleteAlbum(id: string): void {
    const next = albums.value.filter((album) => album.id !== id)
    if (next.length !== albums.value.length) replace(next)
  }

  function renameAlbum(id: string, name: string): void {
    update(id, (album) => ({ ...album, name }))
  }

  function addImageToAlbum(id: string, path: string): void {
    update(id, (album) => (album.images.includes(path) ? null : { ...album, images: [...album.images, path] }))
  }

  function removeImageFromAlbum(id: string, path: string): void {
    update(id, (album) =>
      album.images.includes(path) ? { ...album, images: album.images.filter((p) => p !== path) } : null,
    )
  }

  function getAlbum(id: string): Album | undefined {
    return albums.value.find((album) => album.id === id)
  }

  /** Moved files stay in their albums under their new paths. */
  function followMoves(moves: readonly PathMove[]): void {
    let changed = false
    const next = albums.value.map((album) => {
      const images = rekeyImages(album.images, moves)
      if (!images) return album
      changed = true
      return { ...album, images }
    })
    if (changed) replace(next)
  }

  return {
    albums, createAlbum, deleteAlbum, renameAlbum, addImageToAlbum, removeImageFromAlbum, getAlbum, followMoves,
  }
}

export type Albums = ReturnType<typeof createAlbums>

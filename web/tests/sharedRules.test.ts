import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { volumesFolderFor } from '../src/lib/folderPaths'
import {
  CACHE_SUBFOLDER,
  PROGRAM_ID,
  THUMBNAIL_PREFIX,
  THUMBNAIL_SIZE,
  pathHash,
  thumbnailDimensions,
  thumbnailName,
} from '../src/lib/imageNames'

// The rules that the core and the page must both keep, written once for both test suites.
interface SharedRules {
  programIdentifier: string
  thumbnailPrefix: string
  thumbnailExtension: string
  thumbnailSize: { longSide: number; examples: { image: [number, number]; thumbnail: [number, number] }[] }
  volumesFolders: { user: string; runMediaExists: boolean; folder: string }[]
}

const rules: SharedRules = JSON.parse(readFileSync(resolve(__dirname, '../../tests/data/shared_rules.json'), 'utf8'))

describe('rules shared with the core', () => {
  it('names the cache folder after the program identifier', () => {
    expect(PROGRAM_ID).toBe(rules.programIdentifier)
    expect(CACHE_SUBFOLDER.split('/')[0]).toBe(rules.programIdentifier)
  })

  it('names a thumbnail by the prefix, the path hash and the extension', () => {
    expect(THUMBNAIL_PREFIX).toBe(rules.thumbnailPrefix)
    const path = '/home/me/Pictures/a.jpg'
    expect(thumbnailName(path)).toBe(`${rules.thumbnailPrefix}${pathHash(path)}${rules.thumbnailExtension}`)
  })

  it.each(rules.thumbnailSize.examples)('sizes the thumbnail of $image as $thumbnail', ({ image, thumbnail }) => {
    expect(THUMBNAIL_SIZE).toBe(rules.thumbnailSize.longSide)
    const size = thumbnailDimensions(image[0], image[1])
    expect([size.width, size.height]).toEqual(thumbnail)
  })

  it.each(rules.volumesFolders)('finds the volumes of $user at $folder', ({ user, runMediaExists, folder }) => {
    expect(volumesFolderFor(user, runMediaExists)).toBe(folder)
  })
})

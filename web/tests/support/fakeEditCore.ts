// An in-memory stand-in for the core's edit, copy, Trash, metadata and print commands. Files hold
// text; every edit wraps the text in the operation's name, so a file's text tells its history.
// Any command can be held until released, and made to fail.

export interface RotateAnswer {
  success: boolean
  new_path: string | null
  error: string | null
}

export interface OperationAnswer {
  success: boolean
  error: string | null
}

export const CACHE = '/home/me/.cache'
export const UNDO = `${CACHE}/com.yarvo.viewer/undo-cache`

export function createFakeEditCore() {
  const files = new Map<string, string>()
  const trash: { path: string; text: string }[] = []
  const sent: { command: string; args: Record<string, unknown> }[] = []
  /** command → error text it answers with (success false). */
  const failing = new Map<string, string>()
  /** command → the request is refused with this text. */
  const refusing = new Map<string, string>()
  /** Commands whose answers wait for release(). */
  const holding = new Set<string>()
  const waiting: (() => void)[] = []

  async function gate(command: string, args: Record<string, unknown>) {
    sent.push({ command, args })
    if (holding.has(command)) await new Promise<void>((resolve) => waiting.push(resolve))
    const refusal = refusing.get(command)
    if (refusal !== undefined) throw refusal
  }

  const ok = (new_path: string | null = null): RotateAnswer => ({ success: true, new_path, error: null })
  const fail = (error: string): RotateAnswer => ({ success: false, new_path: null, error })

  async function edit(command: string, path: string, label: string, args: Record<string, unknown>) {
    await gate(command, { path, ...args })
    const error = failing.get(command)
    if (error !== undefined) return fail(error)
    if (/\.hei[cf]$/i.test(path)) return fail('HEIC_NOT_SUPPORTED')
    const text = files.get(path)
    if (text === undefined) return fail(`Erreur de chargement: ${path}: No such file or directory`)
    files.set(path, `${label}(${text})`)
    return ok(path)
  }

  function sibling(path: string): string {
    const base = path.replace(/\.hei[cf]/gi, '.jpg')
    if (!files.has(base)) return base
    for (let n = 1; ; n++) {
      const numbered = base.replace(/\.jpg$/, `_${n}.jpg`)
      if (!files.has(numbered)) return numbered
    }
  }

  async function heic(command: string, path: string, label: string, args: Record<string, unknown>, data: Uint8Array) {
    await gate(command, { path, ...args, jpegData: data })
    const error = failing.get(command)
    if (error !== undefined) return fail(error)
    const out = sibling(path)
    files.set(out, `${label}(${new TextDecoder().decode(data)})`)
    return ok(out)
  }

  const rect = (r: { x: number; y: number; width: number; height: number }) => `${r.x},${r.y},${r.width},${r.height}`
  type Adj = { brightness: number; contrast: number; saturation: number }
  const adj = (a: Adj) => `${a.brightness},${a.contrast},${a.saturation}`

  const commands = {
    async backupFile(source: string, dest: string): Promise<OperationAnswer> {
      await gate('backup_file', { source, dest })
      const error = failing.get('backup_file')
      if (error !== undefined) return { success: false, error }
      const text = files.get(source)
      if (text === undefined) return { success: false, error: `Erreur copie: ${source}: No such file` }
      files.set(dest, text)
      return { success: true, error: null }
    },
    async restoreFile(source: string, dest: string): Promise<OperationAnswer> {
      await gate('restore_file', { source, dest })
      const error = failing.get('restore_file')
      if (error !== undefined) return { success: false, error }
      const text = files.get(source)
      if (text === undefined) return { success: false, error: `Erreur restauration: ${source}: No such file` }
      files.set(dest, text)
      files.delete(source)
      return { success: true, error: null }
    },
    async cleanupUndoCache(cacheDir: string, maxAgeHours: number): Promise<OperationAnswer> {
      await gate('cleanup_undo_cache', { cacheDir, maxAgeHours })
      return { success: true, error: null }
    },
    async deleteToTrash(path: string): Promise<OperationAnswer> {
      await gate('delete_to_trash', { path })
      const error = failing.get('delete_to_trash')
      if (error !== undefined) return { success: false, error }
      const text = files.get(path)
      if (text === undefined) return { success: false, error: `${path}: No such file` }
      trash.push({ path, text })
      files.delete(path)
      return { success: true, error: null }
    },
    async fileExists(path: string): Promise<boolean> {
      await gate('file_exists', { path })
      return files.has(path)
    },
    /** The file service's removal (only the page's cache folder is the page's to remove from). */
    async removeFile(path: string): Promise<void> {
      await gate('fs:remove', { path })
      if (!files.delete(path)) throw `${path}: No such file or directory`
    },
    async printImage(path: string): Promise<OperationAnswer> {
      await gate('print_image', { path })
      return { success: true, error: null }
    },
    rotateImage: (path: string, degrees: number) => edit('rotate_image', path, `rot${degrees}`, { degrees }),
    flipImage: (path: string, direction: string) => edit('flip_image', path, `flip-${direction}`, { direction }),
    cropImage: (path: string, r: { x: number; y: number; width: number; height: number }) =>
      edit('crop_image', path, `crop${rect(r)}`, { ...r }),
    adjustImage: (path: string, a: Adj) => edit('adjust_image', path, `adjust${adj(a)}`, { ...a }),
    filterImage: (path: string, filterType: string, intensity: number) =>
      edit('filter_image', path, `${filterType}${intensity}`, { filterType, intensity }),
    rotateHeicToJpeg: (path: string, degrees: number, data: Uint8Array) =>
      heic('rotate_heic_to_jpeg', path, `rot${degrees}`, { degrees }, data),
    flipHeicToJpeg: (path: string, direction: string, data: Uint8Array) =>
      heic('flip_heic_to_jpeg', path, `flip-${direction}`, { direction }, data),
    cropHeicToJpeg: (path: string, r: { x: number; y: number; width: number; height: number }, data: Uint8Array) =>
      heic('crop_heic_to_jpeg', path, `crop${rect(r)}`, { ...r }, data),
    adjustHeicToJpeg: (path: string, a: Adj, data: Uint8Array) =>
      heic('adjust_heic_to_jpeg', path, `adjust${adj(a)}`, { ...a }, data),
    filterHeicToJpeg: (path: string, filterType: string, intensity: number, data: Uint8Array) =>
      heic('filter_heic_to_jpeg', path, `${filterType}${intensity}`, { filterType, intensity }, data),
    async editExif(path: string, changes: Record<string, string | null>): Promise<RotateAnswer> {
      await gate('edit_exif', { path, changes })
      const error = failing.get('edit_exif')
      if (error !== undefined) return fail(error)
      const text = files.get(path)
      if (text === undefined) return fail(`File not found: ${path}`)
      files.set(path, `exif${JSON.stringify(changes)}(${text})`)
      return ok(path)
    },
    async stripExif(path: string): Promise<RotateAnswer> {
      await gate('strip_exif', { path })
      const error = failing.get('strip_exif')
      if (error !== undefined) return fail(error)
      const text = files.get(path)
      if (text === undefined) return fail(`File not found: ${path}`)
      files.set(path, `strip(${text})`)
      return ok(path)
    },
  }

  return {
    files,
    trash,
    sent,
    failing,
    refusing,
    holding,
    commands,
    /** Lets every held answer go. */
    release() {
      holding.clear()
      for (const go of waiting.splice(0)) go()
    },
    waitingCount: () => waiting.length,
    names: () => sent.map((s) => s.command),
    undoCopies: () => [...files.keys()].filter((p) => p.startsWith(UNDO + '/')).sort(),
  }
}

export type FakeEditCore = ReturnType<typeof createFakeEditCore>

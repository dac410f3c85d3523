// Names of the copies kept in the undo folder: one "orig_" copy per image path (the file as it was
// before its first edit of the run) and one copy per recorded change. Names come from the path hash,
// which different paths can share, so the namer remembers every name it handed out in this run and
// never gives one to two paths, nor the same change name twice.
import { pathHash } from './imageNames'

/** The extension used in copy names: the final component's text after its last ".", case kept. */
export function copyExtension(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1)
  const dot = name.lastIndexOf('.')
  const ext = dot < 0 ? '' : name.slice(dot + 1)
  return ext === '' ? 'jpg' : ext
}

export interface CopyNamer {
  /** Full path of the path's original copy; the same name for the same path for the whole run. */
  originalCopyPath(folder: string, path: string): string
  /** Full path of a new per-change copy of the path, never handed out before in this run. */
  undoCopyPath(folder: string, path: string): string
}

export function createCopyNamer(now: () => number = Date.now): CopyNamer {
  const originalOwner = new Map<string, string>()
  const originalOf = new Map<string, string>()
  const undoNames = new Set<string>()

  function originalCopyPath(folder: string, path: string): string {
    const known = originalOf.get(path)
    if (known !== undefined) return `${folder}/${known}`
    const stem = `orig_${pathHash(path)}`
    const ext = copyExtension(path)
    let name = `${stem}.${ext}`
    for (let n = 1; originalOwner.has(name); n++) name = `${stem}_${n}.${ext}`
    originalOwner.set(name, path)
    originalOf.set(path, name)
    return `${folder}/${name}`
  }

  function undoCopyPath(folder: string, path: string): string {
    const hash = pathHash(path)
    const ext = copyExtension(path)
    let time = Math.floor(now())
    let name = `${hash}_${time}.${ext}`
    // Another change of this run already owns the name (same hash within the same millisecond):
    // the next free millisecond keeps the name's form.
    while (undoNames.has(name)) name = `${hash}_${++time}.${ext}`
    undoNames.add(name)
    return `${folder}/${name}`
  }

  return { originalCopyPath, undoCopyPath }
}

// Module stand-ins for the bridge, shared by the edit tests:
//   vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
//   vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())
// They forward to the fake core of the running test and to `editState`.
import type { FakeEditCore } from './fakeEditCore'

export interface EditState {
  core: FakeEditCore | null
  folders: Set<string>
  askAnswer: boolean
  asks: { message: string; options: Record<string, unknown> }[]
  cacheFails: boolean
}

export const editState: EditState = { core: null, folders: new Set(), askAnswer: true, asks: [], cacheFails: false }

export function resetEditState() {
  Object.assign(editState, { core: null, folders: new Set(), askAnswer: true, asks: [], cacheFails: false })
}

const COMMANDS = [
  'backupFile', 'restoreFile', 'cleanupUndoCache', 'deleteToTrash', 'printImage', 'rotateImage',
  'flipImage', 'cropImage', 'adjustImage', 'filterImage', 'rotateHeicToJpeg', 'flipHeicToJpeg',
  'cropHeicToJpeg', 'adjustHeicToJpeg', 'filterHeicToJpeg', 'editExif', 'stripExif', 'fileExists',
]

export function commandsModule() {
  return Object.fromEntries(
    COMMANDS.map((name) => [
      name,
      (...args: unknown[]) => (editState.core!.commands as Record<string, (...a: unknown[]) => unknown>)[name](...args),
    ]),
  )
}

export function servicesModule() {
  return {
    standardFolder: async () => {
      if (editState.cacheFails) throw 'no cache folder'
      return '/home/me/.cache'
    },
    exists: async (path: string) => editState.folders.has(path),
    mkdir: async (path: string) => void editState.folders.add(path),
    remove: (path: string) => editState.core!.commands.removeFile(path),
    ask: async (message: string, options: Record<string, unknown>) => {
      editState.asks.push({ message, options })
      return editState.askAnswer
    },
  }
}

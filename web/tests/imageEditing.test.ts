// The edits put together: one queue for every operation.
import { describe, expect, it, vi } from 'vitest'
import { startEditingPage, useEditingPageLifecycle } from './support/editingHarness'

vi.mock('../src/bridge/commands', async () => (await import('./support/editMocks')).commandsModule())
vi.mock('../src/bridge/services', async () => (await import('./support/editMocks')).servicesModule())

const page = startEditingPage

useEditingPageLifecycle()

describe('one queue for every operation', () => {
  it('prints the current image, after the edits started before', async () => {
    const p = await page()
    void p.editing.rotateRight()
    await p.editing.printImage()
    expect(p.core.names().slice(-2)).toEqual(['rotate_image', 'print_image'])
  })
})

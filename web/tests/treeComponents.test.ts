import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import TreeItem from '../src/components/TreeItem.vue'
import FileTreeSidebar from '../src/components/FileTreeSidebar.vue'
import { frames } from './fakeHost'

const item = { name: 'Photos', path: '/home/me/Photos', isDir: true as const }
const child = { name: '<i>2024</i>', path: '/home/me/Photos/<i>2024</i>', isDir: true as const }
const treeProps = {
  expandedFolders: new Set(['/home/me/Photos']),
  folderContents: new Map([['/home/me/Photos', [child]]]),
  currentFolder: '/home/me/Photos',
  selectedPath: null,
}

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('TreeItem', () => {
  it('shows the add button after 1.5 s of hovering, and its click is not a row click', async () => {
    vi.useFakeTimers()
    const wrapper = mount(TreeItem, { props: { item, ...treeProps } })
    const row = wrapper.get('.tree-row')
    await row.trigger('mouseenter')
    vi.advanceTimersByTime(1499)
    await nextTick()
    expect(wrapper.find('.add-btn').exists()).toBe(false)
    vi.advanceTimersByTime(1)
    await nextTick()
    await wrapper.get('.add-btn').trigger('click')
    expect(wrapper.emitted('addQuickAccess')).toEqual([['/home/me/Photos']])
    expect(wrapper.emitted('select')).toBeUndefined()
    await row.trigger('mouseleave')
    expect(wrapper.find('.add-btn').exists()).toBe(false)
  })

  it.each([
    // what the tree knows of the row's children, whether a chevron is drawn
    ['nothing yet', new Map(), true],
    ['one sub-folder', new Map([['/home/me/Photos', [child]]]), true],
    ['no sub-folder', new Map([['/home/me/Photos', []]]), false],
  ])('draws a chevron when it knows %s: %s', (_, folderContents, shown) => {
    const wrapper = mount(TreeItem, { props: { item, ...treeProps, folderContents } })
    expect(wrapper.get('.chevron').classes('childless')).toBe(!shown)
  })

  it('passes a nested row\'s click up as that row, and draws names as text', async () => {
    const wrapper = mount(TreeItem, { props: { item, ...treeProps } })
    const rows = wrapper.findAll('.tree-row')
    expect(rows[1].text()).toBe('<i>2024</i>')
    await rows[1].trigger('click')
    expect(wrapper.emitted('select')).toEqual([[child]])
  })

  it('opens its context menu on a right-click; an entry adds to quick access and closes it', async () => {
    vi.useFakeTimers()
    const wrapper = mount(TreeItem, { props: { item, ...treeProps }, attachTo: document.body })
    await wrapper.get('.tree-row').trigger('contextmenu', { clientX: 30, clientY: 40 })
    const entries = document.querySelectorAll('.tree-context-menu .menu-entry')
    expect([...entries].map((e) => e.textContent?.trim())).toEqual(['Copy path', 'Add to quick access'])
    ;(entries[1] as HTMLElement).click()
    await nextTick()
    expect(wrapper.emitted('addQuickAccess')).toEqual([['/home/me/Photos']])
    expect(document.querySelector('.tree-context-menu')).toBeNull()
    wrapper.unmount()
  })
})

describe('FileTreeSidebar', () => {
  const base = {
    show: true, width: 280, fileTreeRoot: '/', quickAccessFolders: [{ name: 'Docs', path: '/d', icon: 'folder' }],
    dragOverIndex: null, draggedQuickAccessIndex: null, isQuickAccessDragging: false,
    expandedFolders: new Set<string>(), folderContents: new Map(), currentFolder: null, selectedPath: null,
  }

  it('labels the root "/" with the file-system label; a root click toggles and selects without opening', async () => {
    const wrapper = mount(FileTreeSidebar, { props: base })
    expect(wrapper.get('.tree-root-name').text()).toBe('File System')
    await wrapper.get('.tree-root-row').trigger('click')
    expect(wrapper.emitted('toggleFolder')).toEqual([['/']])
    expect(wrapper.emitted('updateSelectedPath')).toEqual([['/']])
    expect(wrapper.emitted('selectItem')).toBeUndefined()
  })

  it('labels another root by its last component', () => {
    const wrapper = mount(FileTreeSidebar, { props: { ...base, fileTreeRoot: '/media/me/Card' } })
    expect(wrapper.get('.tree-root-name').text()).toBe('Card')
  })

  it('makes no rows while closed, and its rows a frame after it opens; closing gives focus in them back', async () => {
    const open = { ...base, expandedFolders: new Set(['/']), folderContents: new Map([['/', [item]]]) }
    const wrapper = mount(FileTreeSidebar, { props: { ...open, show: false }, attachTo: document.body })
    expect(wrapper.findAllComponents(TreeItem)).toHaveLength(0)
    await wrapper.setProps({ show: true })
    expect(wrapper.find('.tree-root-row').exists()).toBe(true)
    expect(wrapper.findAllComponents(TreeItem)).toHaveLength(0)
    expect(wrapper.emitted('rowsShown')).toBeUndefined()
    await frames(1)
    expect(wrapper.findAll('.tree-row').map((r) => r.attributes('data-tree-path'))).toEqual(['/home/me/Photos'])
    expect(wrapper.emitted('rowsShown')).toEqual([[]])
    const area = wrapper.get('.tree-area').element as HTMLElement
    area.focus()
    expect(wrapper.emitted('focusChange')).toEqual([[true]])
    await wrapper.setProps({ show: false })
    expect(wrapper.emitted('focusChange')).toEqual([[true], [false]])
    expect(wrapper.findAllComponents(TreeItem)).toHaveLength(0)
    expect(document.activeElement).toBe(document.body)
  })

  it('a quick-access remove button neither starts a drag nor opens the entry', async () => {
    const wrapper = mount(FileTreeSidebar, { props: base })
    const remove = wrapper.get('.qa-remove')
    await remove.trigger('mousedown')
    await remove.trigger('click')
    expect(wrapper.emitted('removeQuickAccess')).toEqual([['/d']])
    expect(wrapper.emitted('quickAccessMouseDown')).toBeUndefined()
    expect(wrapper.emitted('quickAccessClick')).toBeUndefined()
  })
})

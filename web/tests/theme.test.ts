import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'

// A colour-scheme query whose answer the test switches, as the system would.
function fakeSystem(dark: boolean) {
  const listeners: ((event: { matches: boolean }) => void)[] = []
  const query = {
    media: '(prefers-color-scheme: dark)',
    matches: dark,
    addEventListener: (_type: string, fn: (event: { matches: boolean }) => void) => {
      listeners.push(fn)
    },
  }
  const matchMedia = vi.fn(() => query)
  return {
    matchMedia,
    switchTo(scheme: 'dark' | 'light') {
      query.matches = scheme === 'dark'
      for (const fn of listeners) fn({ matches: query.matches })
    },
  }
}

function setMatchMedia(value: unknown) {
  Object.defineProperty(window, 'matchMedia', { configurable: true, writable: true, value })
}

// The theme store reads storage and the system scheme once, when its module loads.
async function loadTheme(stored: string | null, system: ReturnType<typeof fakeSystem> | null) {
  localStorage.clear()
  if (stored !== null) localStorage.setItem('yarvo-theme', stored)
  document.documentElement.removeAttribute('data-theme')
  setMatchMedia(system ? system.matchMedia : undefined)
  vi.resetModules()
  const { useTheme } = await import('../src/composables/useTheme')
  return useTheme()
}

const attribute = () => document.documentElement.getAttribute('data-theme')
const realMatchMedia = window.matchMedia

afterEach(() => {
  setMatchMedia(realMatchMedia)
  localStorage.clear()
})

describe('useTheme: initial theme', () => {
  it.each([
    ['no choice, system dark', null, true, 'system', 'dark'],
    ['no choice, system light', null, false, 'system', 'light'],
    ['stored light', 'light', true, 'light', 'light'],
    ['stored dark', 'dark', false, 'dark', 'dark'],
    ['stored system', 'system', false, 'system', 'light'],
    ['stored text that is none of the three', 'blue', false, 'system', 'light'],
    ['stored choice in another case', 'Dark', false, 'system', 'light'],
  ])('%s', async (_case, stored, dark, choice, resolved) => {
    const system = fakeSystem(dark)
    const { theme, resolvedTheme } = await loadTheme(stored, system)
    expect(system.matchMedia).toHaveBeenCalledWith('(prefers-color-scheme: dark)')
    expect(theme.value).toBe(choice)
    expect(resolvedTheme.value).toBe(resolved)
    expect(attribute()).toBe(resolved)
    // An ignored stored value stays until the user chooses again.
    expect(localStorage.getItem('yarvo-theme')).toBe(stored)
  })

  it('is dark when the web view offers no media queries', async () => {
    const { theme, resolvedTheme } = await loadTheme(null, null)
    expect(theme.value).toBe('system')
    expect(resolvedTheme.value).toBe('dark')
    expect(attribute()).toBe('dark')
  })
})

describe('useTheme: following the system', () => {
  it('with no choice, a system switch changes the attribute at once', async () => {
    const system = fakeSystem(true)
    const { resolvedTheme } = await loadTheme(null, system)
    expect(attribute()).toBe('dark')

    system.switchTo('light')
    expect(attribute()).toBe('light')
    expect(resolvedTheme.value).toBe('light')

    system.switchTo('dark')
    expect(attribute()).toBe('dark')
  })

  it('with dark chosen, a system switch changes nothing', async () => {
    const system = fakeSystem(true)
    const { resolvedTheme } = await loadTheme('dark', system)
    system.switchTo('light')
    await nextTick()
    expect(attribute()).toBe('dark')
    expect(resolvedTheme.value).toBe('dark')
  })

  it('going back to system picks up a switch made meanwhile', async () => {
    const system = fakeSystem(true)
    const { setTheme } = await loadTheme('dark', system)
    system.switchTo('light')
    setTheme('system')
    await nextTick()
    expect(attribute()).toBe('light')
  })
})

describe('useTheme: setTheme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'dark'],
  ] as const)('%s is stored and shown', async (choice, resolved) => {
    const { theme, resolvedTheme, setTheme } = await loadTheme('light', fakeSystem(true))
    setTheme(choice)
    expect(theme.value).toBe(choice)
    expect(resolvedTheme.value).toBe(resolved)
    expect(localStorage.getItem('yarvo-theme')).toBe(choice)
    await nextTick()
    expect(attribute()).toBe(resolved)
  })

  it('still switches when storage refuses the write', async () => {
    const { resolvedTheme, setTheme } = await loadTheme(null, fakeSystem(true))
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    expect(() => setTheme('light')).not.toThrow()
    expect(resolvedTheme.value).toBe('light')
    vi.restoreAllMocks()
  })

  it('every caller shares the one theme', async () => {
    const first = await loadTheme(null, fakeSystem(false))
    const { useTheme } = await import('../src/composables/useTheme')
    useTheme().setTheme('dark')
    expect(first.theme.value).toBe('dark')
  })
})

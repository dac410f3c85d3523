import { execFileSync } from 'node:child_process'
import { afterEach, describe, expect, it } from 'vitest'
import { poll, startApp, stopAndRemove, type App } from './harness'

let app: App | undefined
afterEach(async () => {
  await stopAndRemove(app)
  app = undefined
})

function windowGeometry(): { width: number; height: number } {
  const id = execFileSync('xdotool', ['search', '--name', '^Yarvo Viewer$']).toString().trim().split('\n')[0]
  const geo = execFileSync('xdotool', ['getwindowgeometry', '--shell', id]).toString()
  const get = (k: string) => Number(new RegExp(`${k}=(\\d+)`).exec(geo)?.[1] ?? 0)
  return { width: get('WIDTH'), height: get('HEIGHT') }
}

describe('the window and its page', () => {
  it('opens maximized, titled, with the page served from the embedded table', async () => {
    app = await startApp()
    const geo = windowGeometry()
    // The virtual screen is 1600 x 1000: maximized means far larger than the 800 x 600 default.
    expect(geo.width).toBeGreaterThan(1400)
    expect(geo.height).toBeGreaterThan(850)
    const page = await app.run<{ href: string; scripts: string[]; styles: number; app: boolean }>(`
      return {
        href: location.href,
        scripts: [...document.querySelectorAll('script[type=module]')].map((s) => s.getAttribute('src')),
        styles: document.styleSheets.length,
        app: !!document.querySelector('#app'),
      }`)
    expect(page.href).toBe('yarvo://localhost/index.html')
    expect(page.scripts[0]).toMatch(/^\/assets\/index-.*\.js$/)
    expect(page.styles).toBeGreaterThan(0)
    expect(page.app).toBe(true)
    const served = await app.run<{ status: number; type: string | null }>(`
      const r = await fetch('/vite.svg')
      return { status: r.status, type: r.headers.get('Content-Type') }`)
    expect(served.status).toBe(200)
    expect(served.type).toContain('image/svg+xml')
  })

  it('applies a stored light theme, and "system" follows the desktop preference', async () => {
    app = await startApp({ env: { GTK_THEME: 'Adwaita:dark' } })
    // Runs a step, reloads the page and waits for the new page's bridge (the old page is marked).
    const reloadPage = async (step: string) => {
      await app!.run(`${step}; window.__oldPage = true; setTimeout(() => location.reload(), 10)`)
      await app!.browser.waitUntil(() =>
        app!.browser.execute(() => !(window as any).__oldPage && !!(window as any).__yarvo_driver),
      )
    }
    const theme = () =>
      app!.run<{ attr: string; bg: string }>(`return {
        attr: document.documentElement.getAttribute('data-theme'),
        bg: getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim() }`)
    expect(await theme()).toEqual({ attr: 'dark', bg: '#1a1a1a' })
    await reloadPage(`localStorage.setItem('yarvo-theme', 'light')`)
    expect(await theme()).toEqual({ attr: 'light', bg: '#fff' })
    await reloadPage(`localStorage.setItem('yarvo-theme', 'system')`)
    expect((await theme()).attr).toBe('dark')
  })

  it.each([
    ['ctrl+q', 'quits'],
    ['ctrl+w', 'closes the window and so ends'],
  ])('%s %s the program', async (keys) => {
    app = await startApp()
    const windows = async () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Yarvo Viewer$']).toString().trim()
      } catch {
        return '' // xdotool exits with 1 when nothing matches
      }
    }
    execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Yarvo Viewer$', 'windowactivate', '--sync'])
    execFileSync('xdotool', ['key', '--clearmodifiers', keys])
    await poll(windows, (w) => w === '', 'the window gone')
  })

  it('refuses an unknown command with its exact text', async () => {
    app = await startApp()
    await expect(app.invoke('Read_Directory', { path: '/' })).rejects.toBe('Command Read_Directory not found')
    await expect(app.invoke('no_such_command')).rejects.toBe('Command no_such_command not found')
  })

  it('prints the arguments and announces only the first one as the file to open', async () => {
    // That the page's own late "file-open" listener receives it (the host keeps the event until
    // the page listens) is shown by the page-shell tests: the file's folder opens.
    app = await startApp({ args: ['/tmp/some photo é.jpg', 'ignored.png'] })
    await app.browser.waitUntil(async () => app!.output().includes('[Yarvo] Opening file from args:'), {
      timeout: 5_000,
    })
    expect(app.output()).toContain('[Yarvo] Startup args: [')
    expect(app.output()).toContain('"/tmp/some photo é.jpg", "ignored.png"]')
    expect(app.output()).toContain('[Yarvo] Opening file from args: /tmp/some photo é.jpg\n')
  })
})

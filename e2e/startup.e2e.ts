// The start-up with a path on the command line, on the real program: the file reaches the page
// however late the page starts listening, once; and a key pressed the moment the first photo is
// on screen is never undone by the start-up.
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { makeHome, onRoot, poll, sleep, stopAndRemove, startApp, webProcessOf, type App } from './harness'

/** Three 800 × 600 JPEGs a, b and c in a new folder under the HOME. */
function makeFolder(home: string): string {
  const dir = join(home, 'Pictures', 'three')
  mkdirSync(dir, { recursive: true })
  execFileSync('vips', ['black', join(dir, 'base.v'), '800', '600', '--bands', '3'], { stdio: 'ignore' })
  for (const [i, name] of ['a.jpg', 'b.jpg', 'c.jpg'].entries()) {
    execFileSync('vips', ['linear', join(dir, 'base.v'), join(dir, name), '1', String(60 * (i + 1))], { stdio: 'ignore' })
  }
  execFileSync('rm', ['-f', join(dir, 'base.v')])
  return dir
}


/** Holds the page's process still from its first moment for `ms`; answers when it went on. */
async function holdPage(home: string, ms: number): Promise<number> {
  const pid = await webProcessOf(home)
  process.kill(pid, 'SIGSTOP')
  await sleep(ms)
  process.kill(pid, 'SIGCONT')
  return Date.now()
}

const received = (app: App) =>
  app.output().split('\n').filter((line) => line.includes('[Yarvo Vue] Received file-open event:'))

let app: App | undefined
afterEach(async () => {
  await stopAndRemove(app)
  app = undefined
})

describe('the command-line file', () => {
  it('reaches a page that starts listening seconds after the start-up, once', async () => {
    const home = makeHome()
    const dir = makeFolder(home)
    const held = holdPage(home, 3_000)
    app = await startApp({ home, args: [join(dir, 'b.jpg')], env: { YARVO_CONSOLE_TO_STDOUT: '1' } })
    const wentOn = await held
    // The page's document was read only after its process went on: it listened late.
    const loaded = await app.browser.execute(
      () => performance.timeOrigin + (performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming).domContentLoadedEventStart,
    )
    expect(loaded).toBeGreaterThan(wentOn)
    await poll(() => onRoot<boolean>(app!, `return root.startup.started.value`), (done) => done, 'the start-up ran')
    await poll(() => onRoot<string | undefined>(app!, `return root.list.currentImage.value?.path`), (p) => p === join(dir, 'b.jpg'), 'the file shown')
    expect(app.output()).toContain(`[Yarvo] Opening file from args: ${join(dir, 'b.jpg')}\n`)
    expect(received(app)).toHaveLength(1)
    expect(await onRoot(app, `return root.browser.folderHistory.value`)).toEqual([dir])
  })
})

describe('a key pressed the moment the first photo appears', () => {
  it.each([
    ['a fresh start', false],
    ['a start whose last folder is the same folder', true],
  ])('moves for good on %s', async (_, sameLastFolder) => {
    const home = makeHome()
    const dir = makeFolder(home)
    if (sameLastFolder) {
      // A first run leaves the folder stored as the last one.
      app = await startApp({ home, args: [dir] })
      await poll(() => onRoot<string | null>(app!, `return localStorage.getItem('yarvo-lastFolder')`), (f) => f === dir, 'the folder stored')
      await app.stop()
    }
    app = await startApp({ home, args: [join(dir, 'a.jpg')] })
    // In the page: the right arrow goes the very frame the photo is on screen with its counter.
    const counterAtPress = await app.browser.executeAsync((done: (counter: string) => void) => {
      const look = () => {
        const img = document.querySelector('.main-image') as HTMLImageElement | null
        const counter = document.querySelector('[data-control="counter"]')?.textContent?.trim() ?? ''
        if (img && img.complete && img.naturalWidth > 0 && counter === '1 / 3') {
          window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }))
          done(counter)
        } else requestAnimationFrame(look)
      }
      look()
    })
    expect(counterAtPress).toBe('1 / 3')
    // The start-up has finished, the handed photo's opening too (its last debug line is written).
    await poll(() => onRoot<boolean>(app!, `return root.startup.started.value`), (done) => done, 'the start-up ran')
    const log = join(home, 'yarvo-debug.log')
    await poll(async () => readFileSync(log, 'utf8'), (text) => text.includes('[Yarvo Vue] image loaded'), 'the handed photo opened')
    const counter = () => app!.browser.execute(() => document.querySelector('[data-control="counter"]')?.textContent?.trim())
    await poll(counter, (c) => c === '2 / 3', 'the counter at 2 / 3')
    expect(await onRoot(app, `return root.list.currentImage.value.path`)).toBe(join(dir, 'b.jpg'))
    expect(await onRoot(app, `return root.browser.folderHistory.value`)).toEqual([dir])
  })
})

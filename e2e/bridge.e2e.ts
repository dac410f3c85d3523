import { execFileSync, spawn } from 'node:child_process'
import { copyFileSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { BIN, homeEnv, startApp, stopAndRemove, type App } from './harness'

let app: App | undefined
afterEach(async () => {
  await stopAndRemove(app)
  app = undefined
})

describe('commands over the real bridge', () => {
  it('lists a folder and reads a file byte for byte', async () => {
    app = await startApp()
    const dir = join(app.home, 'Pictures', 'trip')
    mkdirSync(join(dir, 'sub'), { recursive: true })
    const bytes = Buffer.from([0, 1, 2, 0xff, 0xfe, 0x80, 0x0a, 0x0d, 0x7f, 0xc3])
    writeFileSync(join(dir, 'a.jpg'), bytes)
    symlinkSync(join(dir, 'a.jpg'), join(dir, 'link.jpg'))

    const entries = await app.invoke<{ name: string; isFile: boolean; isDirectory: boolean }[]>('read_directory', { path: dir })
    expect([...entries].sort((a, b) => a.name.localeCompare(b.name))).toEqual([
      { name: 'a.jpg', isFile: true, isDirectory: false },
      { name: 'link.jpg', isFile: false, isDirectory: false },
      { name: 'sub', isFile: false, isDirectory: true },
    ])
    const read = await app.invoke<{ bytes: number[] }>('read_file_bytes', { path: join(dir, 'a.jpg') })
    expect(read.bytes).toEqual([...bytes])
    expect(await app.invoke('file_exists', { path: join(dir, 'a.jpg') })).toBe(true)
    expect(await app.invoke('get_file_sizes', { paths: [join(dir, 'a.jpg')] })).toEqual({ [join(dir, 'a.jpg')]: 10 })
    await expect(app.invoke('read_directory', { path: join(dir, 'missing') })).rejects.toBe(
      'No such file or directory (os error 2)',
    )
  })

  it('refuses bad arguments with the exact text, running nothing', async () => {
    app = await startApp()
    await expect(app.invoke('read_directory', { path: null })).rejects.toMatch(
      /^invalid args `path` for command `read_directory`: invalid type: null, expected /,
    )
    await expect(app.invoke('get_file_sizes', { path: '/x' })).rejects.toBe(
      'invalid args `paths` for command `get_file_sizes`: command get_file_sizes missing required key paths',
    )
  })

  it('answers commands in the order they were sent, and services beside a long command', async () => {
    app = await startApp()
    const dir = join(app.home, 'Pictures', 'big')
    mkdirSync(dir, { recursive: true })
    // Large PNGs (no shrink while decoding): their thumbnails keep the command worker busy.
    execFileSync('vips', ['gaussnoise', join(dir, 'p0.png'), '3000', '3000'], { stdio: 'ignore' })
    const paths = [join(dir, 'p0.png')]
    for (let i = 1; i < 16; i++) {
      copyFileSync(paths[0], join(dir, `p${i}.png`))
      paths.push(join(dir, `p${i}.png`))
    }
    const order = await app.run<string[]>(`
      const order = []
      const note = (name) => () => order.push(name)
      const cacheDir = args.cacheDir
      const all = [bridge.invoke('generate_thumbnails', { paths: args.paths, cacheDir, thumbnailSize: 300 }).then(note('thumbnails'))]
      for (let i = 0; i < 5; i++) all.push(bridge.invoke('file_exists', { path: args.paths[i] }).then(note('exists' + i)))
      all.push(bridge.invoke('read_directory', { path: '/nonexistent' }).catch(note('refused')))
      all.push(bridge.service('app:name').then(note('service')))
      await Promise.all(all)
      return order`, { paths, cacheDir: join(app.home, '.cache', 'com.yarvo.viewer', 'heic-cache') })
    const commands = order.filter((name) => name !== 'service')
    expect(commands).toEqual(['thumbnails', 'exists0', 'exists1', 'exists2', 'exists3', 'exists4', 'refused'])
    // The main loop is free while the thumbnails are made: the service answers first.
    expect(order.indexOf('service')).toBeLessThan(order.indexOf('thumbnails'))
  })

  it('answers reads of other files while a long edit runs, and commands on the edited file after it', async () => {
    app = await startApp()
    const dir = join(app.home, 'Pictures', 'big')
    mkdirSync(dir, { recursive: true })
    // A large PNG: its blur keeps the edits busy for a while.
    execFileSync('vips', ['gaussnoise', join(dir, 'edited.png'), '4000', '4000'], { stdio: 'ignore' })
    writeFileSync(join(dir, 'other.txt'), 'x')
    const order = await app.run<string[]>(`
      const order = []
      const note = (name) => () => order.push(name)
      const all = [bridge.invoke('filter_image', { path: args.dir + '/edited.png', filterType: 'blur', intensity: 100 }).then(note('edit'))]
      all.push(bridge.invoke('file_exists', { path: args.dir + '/edited.png' }).then(note('edited exists')))
      all.push(bridge.invoke('read_file_bytes', { path: args.dir + '/other.txt' }).then(note('other read')))
      all.push(bridge.invoke('read_directory', { path: args.dir }).then(note('edited folder listed')))
      all.push(bridge.invoke('read_directory', { path: args.pictures }).then(note('other folder listed')))
      await Promise.all(all)
      return order`, { dir, pictures: join(app.home, 'Pictures') })
    expect(order).toEqual(['other read', 'other folder listed', 'edit', 'edited exists', 'edited folder listed'])
  })

  it('hands the file of a second launch to the running program', async () => {
    app = await startApp()
    const name = join(app.home, 'Pictures', 'my photo é.jpg')
    writeFileSync(name, 'x')
    await app.run(`window.__opened = []; await bridge.listen('file-open', (e) => window.__opened.push(e.payload))`)
    // A second launch in the same session: it hands the file over and ends.
    await new Promise<void>((resolve, reject) => {
      const second = spawn(BIN, [name], { env: { ...process.env, ...homeEnv(app!.home) }, stdio: 'ignore' })
      const timer = setTimeout(() => reject(new Error('the second launch did not end')), 15_000)
      second.on('exit', () => {
        clearTimeout(timer)
        resolve()
      })
    })
    await app.browser.waitUntil(async () => (await app!.run<string[]>('return window.__opened')).length > 0, {
      timeout: 10_000,
    })
    expect(await app.run('return window.__opened')).toEqual([name])
    expect(await app.invoke('get_pending_file')).toBe(name)
    expect(await app.invoke('get_pending_file')).toBeNull()
  })
})

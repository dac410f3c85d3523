import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'

// End-to-end tests drive the real program through WebKitWebDriver; one at a time.
export default defineConfig({
  // The tests live beside the page's folder (e2e/, bench/): the test server may read the repository.
  server: { fs: { allow: [fileURLToPath(new URL('..', import.meta.url))] } },
  test: {
    root: '..',
    include: process.env.YARVO_BENCH ? ['bench/**/*.bench.e2e.ts'] : ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: 'forks',
  },
})

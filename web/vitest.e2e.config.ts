import { defineConfig } from 'vitest/config'

// End-to-end tests drive the real program through WebKitWebDriver; one at a time.
export default defineConfig({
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

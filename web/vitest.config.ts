import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  // The page under test is the test program's, driver included (see vite.config.ts).
  define: { __TEST_DRIVER__: 'true' },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    // A test's first mount also pays for transforming its modules, which takes seconds on a
    // loaded machine; the default of 5 s is too tight for that.
    testTimeout: 20000,
  },
})

import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    // A test's first mount also pays for transforming its modules, which takes seconds on a
    // loaded machine; the default of 5 s is too tight for that.
    testTimeout: 20000,
  },
})

import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// `vite build --mode driven` makes the page of the test program: the same page with the driver
// the end-to-end tests and benchmarks reach it through (src/testDriver.ts). Every other build
// leaves the driver out entirely.
export default defineConfig(({ mode }) => ({
  plugins: [vue()],
  base: '/',
  define: { __TEST_DRIVER__: JSON.stringify(mode === 'driven') },
  server: { port: 5199, strictPort: true },
  build: {
    outDir: 'dist',
    // One style sheet and the page's script, embedded in the executable; what the page loads on
    // first use (the main screen's components, the HEIC converter, the metadata reader) stays in
    // chunks of its own, so the first frame neither parses nor waits for it.
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
  },
  worker: { format: 'es' },
}))

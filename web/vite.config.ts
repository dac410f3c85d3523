import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  base: '/',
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
})

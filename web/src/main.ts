import { createApp } from 'vue'
import './style.css'
import './composables/useTheme'
import './composables/useLocale'
import App from './App.vue'
import { invoke, listen, service } from './bridge'
import { preloadLateComponents } from './components/lateComponents'
import { loadExifReader } from './lib/exifReader'

// The bridge, reachable for the end-to-end tests that drive the page.
;(window as any).__yarvo_bridge = { invoke, service, listen }

// The root component's exposed members, for the end-to-end tests that drive the page.
;(window as any).__yarvo_root = createApp(App).mount('#app')

// A path named on the command line opens the main screen: its components are asked for as soon as
// the path is handed over, which can be before the first frame when the machine is busy.
void listen('file-open', () => void preloadLateComponents()).catch(() => {})

// When the first frame after mounting was drawn (read by the start-up benchmark).
requestAnimationFrame(() => {
  ;(window as any).__yarvo_first_frame = performance.timeOrigin + performance.now()
  // The main screen's components, then the metadata reader, are fetched and parsed once the first
  // frame is on screen: that frame does not wait for them, and the first folder or photo opened
  // finds them ready.
  setTimeout(() => {
    void preloadLateComponents().then(() => loadExifReader().catch(() => {}))
  }, 0)
})

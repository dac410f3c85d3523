import { createApp } from 'vue'
import './style.css'
import './composables/useTheme'
import './composables/useLocale'
import App from './App.vue'
import { invoke, listen, service } from './bridge'
import { preloadLateComponents } from './components/lateComponents'
import { loadExifReader } from './lib/exifReader'
import { installTestDriver } from './testDriver'

const app = createApp(App)
const component = app.mount('#app')
if (__TEST_DRIVER__) installTestDriver({ invoke, service, listen }, app, component)

// A path named on the command line opens the main screen: its components are asked for as soon as
// the path is handed over, which can be before the first frame when the machine is busy.
void listen('file-open', () => void preloadLateComponents()).catch(() => {})

// The main screen's components, then the metadata reader, are fetched and parsed once the first
// frame is on screen: that frame does not wait for them, and the first folder or photo opened
// finds them ready.
requestAnimationFrame(() => {
  setTimeout(() => {
    void preloadLateComponents().then(() => loadExifReader().catch(() => {}))
  }, 0)
})

// What the end-to-end tests and benchmarks drive the page through, as window.__yarvo_driver:
// the bridge to the program, the root component's features (the composables by the names App.vue
// gives them: list, browser, viewer, editing...), the Vue application and when the first frame
// was drawn. Only the test program's page has it: every call into this module is guarded by
// __TEST_DRIVER__, so any other build drops the module with them.
import type { App, ComponentPublicInstance } from 'vue'
import type { invoke, listen, service } from './bridge'

export interface Bridge {
  invoke: typeof invoke
  service: typeof service
  listen: typeof listen
}

export interface TestDriver {
  bridge: Bridge | null
  /** The root component's features, once it has set them up. */
  root: Record<string, unknown> | null
  app: App | null
  /** The mounted root component (`component.$` is Vue's own record of it). */
  component: ComponentPublicInstance | null
  /** When the first frame after the page was mounted was drawn (ms since the epoch). */
  firstFrame: number | null
}

const driver: TestDriver = { bridge: null, root: null, app: null, component: null, firstFrame: null }

/** Puts the driver on the window once the application is mounted. */
export function installTestDriver(bridge: Bridge, app: App, component: ComponentPublicInstance): void {
  driver.bridge = bridge
  driver.app = app
  driver.component = component
  ;(window as unknown as { __yarvo_driver: TestDriver }).__yarvo_driver = driver
  requestAnimationFrame(() => {
    driver.firstFrame = performance.timeOrigin + performance.now()
  })
}

/** The root component hands its features over as it sets them up. */
export function offerFeatures(features: Record<string, unknown>): void {
  driver.root = features
}

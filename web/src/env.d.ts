/// <reference types="vite/client" />
/** Set in the test program's page only (vite.config.ts): the page then carries its test driver. */
declare const __TEST_DRIVER__: boolean
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

interface Window {
  /** The reverse-geocoding service's host, when the installation names one. */
  __yarvo_geocoding_host?: string
}

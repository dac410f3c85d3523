/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

interface Window {
  /** The reverse-geocoding service's host, when the installation names one. */
  __yarvo_geocoding_host?: string
}

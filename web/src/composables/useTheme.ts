import { computed, ref, watchEffect } from 'vue'
import { readChoice, writeStored } from '../lib/storage'

export type ThemeChoice = 'light' | 'dark' | 'system'
const THEME_KEY = 'yarvo-theme'
const CHOICES: readonly ThemeChoice[] = ['light', 'dark', 'system']

const DARK_QUERY = '(prefers-color-scheme: dark)'

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(DARK_QUERY)
    : null
}

function systemScheme(): 'dark' | 'light' {
  const query = darkQuery()
  if (!query) return 'dark'
  return query.matches ? 'dark' : 'light'
}

const theme = ref<ThemeChoice>(readChoice(THEME_KEY, CHOICES, 'system'))
// The system's scheme as last seen, so that `resolvedTheme` follows it reactively.
const systemTheme = ref<'dark' | 'light'>(systemScheme())
const resolvedTheme = computed<'dark' | 'light'>(() =>
  theme.value === 'system' ? systemTheme.value : theme.value,
)

let installed = false
function install() {
  if (installed || typeof document === 'undefined') return
  installed = true
  watchEffect(() => {
    document.documentElement.setAttribute('data-theme', resolvedTheme.value)
  })
  const query = darkQuery()
  const onChange = (event: MediaQueryListEvent) => {
    systemTheme.value = event.matches ? 'dark' : 'light'
    if (theme.value === 'system') {
      document.documentElement.setAttribute('data-theme', systemTheme.value)
    }
  }
  if (query) {
    if (typeof query.addEventListener === 'function') query.addEventListener('change', onChange)
    else if (typeof (query as MediaQueryList).addListener === 'function') query.addListener(onChange)
  }
}

function setTheme(value: ThemeChoice) {
  theme.value = value
  writeStored(THEME_KEY, value)
}

install()

export function useTheme() {
  return { theme, resolvedTheme, setTheme }
}

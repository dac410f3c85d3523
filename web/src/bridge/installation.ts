// Installation settings that the host hands the page before any of its scripts run
// (window.__yarvo_installation). The page outside the program (unit tests, the development
// server) has none and uses the defaults.

export interface InstallationSettings {
  /** Origin of the reverse-geocoding service; empty for the public service. */
  geocodingService: string
}

export function installationSettings(): InstallationSettings {
  const given = (globalThis as { __yarvo_installation?: Partial<InstallationSettings> }).__yarvo_installation
  return { geocodingService: typeof given?.geocodingService === 'string' ? given.geocodingService : '' }
}

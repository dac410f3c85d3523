// The text of a failure: the host rejects with a text, anything else with an Error or a value.

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

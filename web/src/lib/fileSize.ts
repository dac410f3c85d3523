// File sizes as the information panel writes them: one decimal at most, binary steps of 1024.

const UNITS = ['B', 'KB', 'MB', 'GB'] as const

/**
 * "0 B", "1023 B", "1.5 KB", "1 MB"... The unit is chosen before rounding, so 1,048,575 bytes read
 * "1024 KB". Sizes of 1024 GB and more stay in GB ("1536 GB"); a value that is not a size reads "0 B".
 */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B'
  // The largest power of 1024 not above the size, found by comparison (a logarithm can land a hair
  // under a whole number at exact powers).
  let exponent = 0
  while (exponent < UNITS.length - 1 && bytes >= 1024 ** (exponent + 1)) exponent++
  const rounded = Math.round((bytes / 1024 ** exponent) * 10) / 10
  return `${rounded} ${UNITS[exponent]}`
}

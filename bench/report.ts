// Figures of an end-to-end benchmark: printed as they come, and kept in
// build/bench-results/<name>.txt.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

export function benchReport(name: string) {
  const lines: string[] = []
  return {
    say(line: string) {
      lines.push(line)
      console.log(line)
    },
    save() {
      const dir = join(__dirname, '..', 'build', 'bench-results')
      mkdirSync(dir, { recursive: true })
      writeFileSync(join(dir, `${name}.txt`), lines.join('\n') + '\n')
    },
  }
}

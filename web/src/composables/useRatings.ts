// The user's star ratings, keyed by full image path and kept in local storage in the map's
// insertion order. App makes the page's one store and hands it to whatever reads or changes it.
import { shallowRef } from 'vue'
import { readStored, writeStored } from '../lib/storage'
import { parseRatings, rekeyRatings, serializeRatings, type PathMove } from '../lib/favorites'

export const RATINGS_KEY = 'yarvo-ratings'

export function createRatings() {
  const ratings = shallowRef<ReadonlyMap<string, number>>(parseRatings(readStored(RATINGS_KEY)))

  function replace(next: Map<string, number>) {
    ratings.value = next
    writeStored(RATINGS_KEY, serializeRatings(next))
  }

  function getRating(path: string): number {
    return ratings.value.get(path) ?? 0
  }

  /** 0 removes the rating, 1 to 5 sets it (a rated image keeps its place); anything else is ignored. */
  function setRating(path: string, value: number): void {
    if (!Number.isInteger(value) || value < 0 || value > 5) return
    const next = new Map(ratings.value)
    if (value === 0) next.delete(path)
    else next.set(path, value)
    replace(next)
  }

  /** 0, 1, ... 5 and back to 0. */
  function cycleRating(path: string): number {
    const current = getRating(path)
    const value = current >= 5 ? 0 : current + 1
    setRating(path, value)
    return value
  }

  function getImagesByRating(level: number): string[] {
    const paths: string[] = []
    for (const [path, rating] of ratings.value) if (rating >= level) paths.push(path)
    return paths
  }

  function getCountByMinRating(level: number): number {
    let count = 0
    for (const rating of ratings.value.values()) if (rating >= level) count++
    return count
  }

  /** Moved files keep their ratings under their new paths. */
  function followMoves(moves: readonly PathMove[]): void {
    const next = rekeyRatings(ratings.value, moves)
    if (next) replace(next)
  }

  return { ratings, getRating, setRating, cycleRating, getImagesByRating, getCountByMinRating, followMoves }
}

export type Ratings = ReturnType<typeof createRatings>

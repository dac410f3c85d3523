// Runs bench/peers_page.e2e.ts alone (started by bench/peers, which sets up the screen and figures).
export default {
  test: {
    root: new URL('..', import.meta.url).pathname,
    include: ['bench/peers_page.e2e.ts'],
    environment: 'node',
    testTimeout: 1_500_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: 'forks',
  },
}

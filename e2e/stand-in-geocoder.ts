// A stand-in for the reverse-geocoding service on this machine's loopback address: answers
// every GET with the JSON the test sets and records each request it receives (method, path and
// query, User-Agent), so that a test can tell exactly what the program sent. While `hold` is
// set, answers wait until the test releases them, so that a test decides when each arrives.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'

export interface SeenRequest {
  method: string
  url: string
  userAgent: string | undefined
  origin: string | undefined
}

export interface StandInGeocoder {
  origin: string
  requests: SeenRequest[]
  /** The JSON body of the answers: one value, or one by the request's query. */
  answer: unknown | ((query: URLSearchParams) => unknown)
  /** Answers wait for `release` while this is set. */
  hold: boolean
  /** Sends the answers held back so far, oldest first; answers how many. */
  release(): number
  close(): Promise<void>
}

export async function startStandInGeocoder(): Promise<StandInGeocoder> {
  const held: (() => void)[] = []
  const geocoder: StandInGeocoder = {
    origin: '',
    requests: [],
    answer: { address: {} },
    hold: false,
    release: () => {
      const waiting = held.splice(0)
      waiting.forEach((send) => send())
      return waiting.length
    },
    close: () => {
      geocoder.release()
      return new Promise((resolve) => server.close(() => resolve()))
    },
  }
  const server: Server = createServer((req: IncomingMessage, res: ServerResponse) => {
    geocoder.requests.push({
      method: req.method ?? '',
      url: req.url ?? '',
      userAgent: req.headers['user-agent'],
      origin: req.headers.origin,
    })
    const query = new URL(req.url ?? '/', 'http://stand-in').searchParams
    const body = typeof geocoder.answer === 'function' ? geocoder.answer(query) : geocoder.answer
    const send = () => {
      // The public service allows any origin; the page's requests are cross-origin.
      res.setHeader('Access-Control-Allow-Origin', '*')
      res.setHeader('Content-Type', 'application/json')
      res.end(JSON.stringify(body))
    }
    if (geocoder.hold) held.push(send)
    else send()
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const address = server.address()
  geocoder.origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`
  return geocoder
}

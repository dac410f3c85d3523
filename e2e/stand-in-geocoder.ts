// A stand-in for the reverse-geocoding service on this machine's loopback address: answers
// every GET with the JSON the test sets and records each request it receives (method, path and
// query, User-Agent), so that a test can tell exactly what the program sent.
import { createServer, type IncomingMessage, type Server } from 'node:http'

export interface SeenRequest {
  method: string
  url: string
  userAgent: string | undefined
  origin: string | undefined
}

export interface StandInGeocoder {
  origin: string
  requests: SeenRequest[]
  /** The JSON body of the next answers. */
  answer: unknown
  close(): Promise<void>
}

export async function startStandInGeocoder(): Promise<StandInGeocoder> {
  const geocoder: StandInGeocoder = {
    origin: '',
    requests: [],
    answer: { address: {} },
    close: () => new Promise((resolve) => server.close(() => resolve())),
  }
  const server: Server = createServer((req: IncomingMessage, res) => {
    geocoder.requests.push({
      method: req.method ?? '',
      url: req.url ?? '',
      userAgent: req.headers['user-agent'],
      origin: req.headers.origin,
    })
    // The public service allows any origin; the page's requests are cross-origin.
    res.setHeader('Access-Control-Allow-Origin', '*')
    res.setHeader('Content-Type', 'application/json')
    res.end(JSON.stringify(geocoder.answer))
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const address = server.address()
  geocoder.origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`
  return geocoder
}

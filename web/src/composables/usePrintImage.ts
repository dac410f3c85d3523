// Printing of the current image: the core opens the system's print dialog for the file. A print
// waits for the file operations started before it, so it prints the file as they leave it.
import type { Ref } from 'vue'
import * as core from '../bridge/commands'
import type { ImageItem } from '../lib/folderPaths'
import { createSerialQueue, type SerialQueue } from '../lib/serialQueue'

export interface PrintImageOptions {
  currentImage: Readonly<Ref<ImageItem | null>>
  /** Where the file operations wait their turn; one of its own unless given. */
  queue?: SerialQueue
}

export function usePrintImage(options: PrintImageOptions) {
  const queue = options.queue ?? createSerialQueue()

  function printImage(): Promise<void> {
    const item = options.currentImage.value
    if (!item) return Promise.resolve()
    return queue.run(async () => {
      try {
        await core.printImage(item.path)
      } catch (error) {
        console.error('Print error:', error)
      }
    })
  }

  return { printImage }
}

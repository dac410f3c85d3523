// The JPEG preview that a RAW file carries in its metadata, found in the tag groups that the
// metadata reader gives back.

/** The bytes of a byte array as one ArrayBuffer of exactly their length. */
export function exactBuffer(bytes: Uint8Array): ArrayBuffer {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes.buffer as ArrayBuffer
  return bytes.slice().buffer as ArrayBuffer
}

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text)
  const out = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i)
  return out
}

function previewBytes(value: unknown): Uint8Array | null {
  if (!value) return null
  if (value instanceof ArrayBuffer) return value.byteLength > 0 ? new Uint8Array(value) : null
  if (ArrayBuffer.isView(value)) {
    return value.byteLength > 0 ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength) : null
  }
  if (Array.isArray(value) && value.length > 0 && value.every((v) => typeof v === 'number')) {
    return Uint8Array.from(value as number[])
  }
  return null
}

/** The JPEG preview embedded in a RAW file's grouped metadata, or null. */
export function rawPreview(expanded: any): Uint8Array | null {
  const fromThumbnail = previewBytes(expanded?.Thumbnail?.image)
  if (fromThumbnail) return fromThumbnail
  const makerNote = expanded?.exif?.MakerNote ?? expanded?.makerNotes
  const preview = makerNote?.PreviewImage ?? makerNote?.previewImage
  const fromMakerNote = previewBytes(preview?.image ?? preview?.value ?? preview)
  if (fromMakerNote) return fromMakerNote
  const base64 = expanded?.Thumbnail?.base64
  if (typeof base64 === 'string' && base64.length > 0) return base64ToBytes(base64)
  return null
}

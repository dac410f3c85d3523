/*
 * Turns QOI and Farbfeld bytes held in memory into libvips images, or into an error text that
 * starts with the loader's name. Each decoder checks the signature, reads the big-endian sides,
 * and has the size rules and the data length checked before it allocates anything. It then fills
 * one g_try_malloc buffer and hands that buffer to the returned image. Until that handover the
 * decoder owns the buffer, so an early return after the allocation has to free it.
 */
#include "imaging/simple_codecs.h"

#include <cstring>

#include <glib.h>

#include "imaging/pixel_limit.h"

namespace yarvo::imaging {
namespace {

constexpr std::uint64_t kQoiMaxPixels = 400'000'000;  // the format's own limit
constexpr std::uint64_t kMaxSide = VIPS_MAX_COORD;

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Wraps a g_malloc'ed pixel buffer into an image that frees it.
vips::VImage adopt_pixels(void* pixels, std::size_t size, std::uint32_t width, std::uint32_t height,
                          int bands, VipsBandFormat format, VipsInterpretation interpretation) {
  vips::VImage image = vips::VImage::new_from_memory_steal(
      pixels, size, static_cast<int>(width), static_cast<int>(height), bands, format);
  // The call above takes no interpretation, so a copy carries it; libvips changes only header
  // fields here and does not duplicate the pixels.
  return image.copy(vips::VImage::option()->set("interpretation", interpretation));
}

// Gives the reason for refusal, or nullopt when the size is accepted. Refusing zero sides also
// keeps the later allocation from being zero bytes, for which g_try_malloc returns null and the
// caller would report lack of memory.
std::optional<std::string> check_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return "image has no pixels";
  if (width >= kMaxSide || height >= kMaxSide) return "image dimensions too large";
  return pixel_limit_refusal(width, height);
}

}  // namespace

bool has_qoi_signature(const std::uint8_t* data, std::size_t size) {
  return size >= 4 && std::memcmp(data, "qoif", 4) == 0;
}

bool has_farbfeld_signature(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && std::memcmp(data, "farbfeld", 8) == 0;
}

Decoded decode_qoi(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 14, kPadding = 8;
  // At least 22 bytes are required, so the unsigned subtractions of header and padding below
  // cannot wrap.
  if (size < kHeader + kPadding || !has_qoi_signature(data, size)) return Decoded::fail("qoiload: not a QOI image");
  const std::uint32_t width = read_be32(data + 4), height = read_be32(data + 8);
  const int channels = data[12], colorspace = data[13];
  if (auto bad = check_size(width, height)) return Decoded::fail("qoiload: " + *bad);
  if ((channels != 3 && channels != 4) || colorspace > 1) return Decoded::fail("qoiload: bad header");
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > kQoiMaxPixels) return Decoded::fail("qoiload: image dimensions too large");
  // One chunk byte gives at most 62 pixels (a run): less data cannot fill the image, so nothing
  // is allocated for it.
  if (pixels > std::uint64_t{size - kHeader - kPadding} * 62) return Decoded::fail("qoiload: truncated image data");

  const std::size_t out_size = static_cast<std::size_t>(pixels) * static_cast<std::size_t>(channels);
  auto* out = static_cast<std::uint8_t*>(g_try_malloc(out_size));
  if (!out) return Decoded::fail("qoiload: out of memory");

  struct Rgba { std::uint8_t r, g, b, a; };
  Rgba index[64] = {};
  Rgba px{0, 0, 0, 255};
  // Chunks stop before the 8 closing bytes. As p never passes end, `end - p` cannot wrap.
  const std::size_t end = size - kPadding;
  std::size_t p = kHeader;
  std::uint32_t run = 0;
  std::uint8_t* q = out;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    if (run > 0) {
      --run;
    } else {
      if (p >= end) { g_free(out); return Decoded::fail("qoiload: truncated image data"); }
      const std::uint8_t b1 = data[p++];
      // The two whole-byte tags must be tested first: their top bits are also 11, so they would
      // otherwise be taken for runs.
      if (b1 == 0xfe) {
        if (end - p < 3) { g_free(out); return Decoded::fail("qoiload: truncated image data"); }
        px.r = data[p]; px.g = data[p + 1]; px.b = data[p + 2];
        p += 3;
      } else if (b1 == 0xff) {
        if (end - p < 4) { g_free(out); return Decoded::fail("qoiload: truncated image data"); }
        px = {data[p], data[p + 1], data[p + 2], data[p + 3]};
        p += 4;
      } else if ((b1 & 0xc0) == 0x00) {
        px = index[b1];
      } else if ((b1 & 0xc0) == 0x40) {
        // Each two-bit field holds a difference of -2 to 1, stored plus 2. The cast wraps modulo
        // 256: red 1 with field 0 becomes 255.
        px.r = static_cast<std::uint8_t>(px.r + ((b1 >> 4) & 3) - 2);
        px.g = static_cast<std::uint8_t>(px.g + ((b1 >> 2) & 3) - 2);
        px.b = static_cast<std::uint8_t>(px.b + (b1 & 3) - 2);
      } else if ((b1 & 0xc0) == 0x80) {
        if (p >= end) { g_free(out); return Decoded::fail("qoiload: truncated image data"); }
        const std::uint8_t b2 = data[p++];
        // Red and blue differences are relative to green's. For bytes 0xa5 0x97, green changes by
        // 37 - 32 = 5, red by 5 - 8 + 9 = 6 and blue by 5 - 8 + 7 = 4.
        const int vg = (b1 & 0x3f) - 32;
        px.r = static_cast<std::uint8_t>(px.r + vg - 8 + ((b2 >> 4) & 0x0f));
        px.g = static_cast<std::uint8_t>(px.g + vg);
        px.b = static_cast<std::uint8_t>(px.b + vg - 8 + (b2 & 0x0f));
      } else {
        // Counts the repeats after this pixel: 0xc5 gives 5 more, 6 in all.
        run = b1 & 0x3f;
      }
      // A run chunk stores its pixel too: an opening run puts opaque black in slot 2805 % 64 = 53.
      index[(px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64] = px;
    }
    q[0] = px.r; q[1] = px.g; q[2] = px.b;
    // Alpha is tracked even for 3 channels, because it takes part in the slot number.
    if (channels == 4) q[3] = px.a;
    q += channels;
  }
  return Decoded::ok(adopt_pixels(out, out_size, width, height, channels, VIPS_FORMAT_UCHAR,
                                  VIPS_INTERPRETATION_sRGB));
}

Decoded decode_farbfeld(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 16;
  if (size < kHeader || !has_farbfeld_signature(data, size)) return Decoded::fail("farbfeldload: not a Farbfeld image");
  const std::uint32_t width = read_be32(data + 8), height = read_be32(data + 12);
  if (auto bad = check_size(width, height)) return Decoded::fail("farbfeldload: " + *bad);
  // Both sides are below 2^24, so the sample count fits easily in 64 bits.
  const std::uint64_t samples = std::uint64_t{width} * height * 4;
  // Halving the byte count avoids doubling the sample count; an odd last byte is not counted, and
  // surplus data is accepted.
  if ((size - kHeader) / 2 < samples) return Decoded::fail("farbfeldload: truncated image data");

  const std::size_t out_size = static_cast<std::size_t>(samples) * sizeof(std::uint16_t);
  auto* out = static_cast<std::uint16_t*>(g_try_malloc(out_size));
  if (!out) return Decoded::fail("farbfeldload: out of memory");
  const std::uint8_t* p = data + kHeader;
  // Joins the bytes by value, so samples end up in the machine's own order: 0x12 0x34 becomes
  // 0x1234.
  for (std::uint64_t i = 0; i < samples; ++i, p += 2)
    out[i] = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  return Decoded::ok(adopt_pixels(out, out_size, width, height, 4, VIPS_FORMAT_USHORT,
                                  VIPS_INTERPRETATION_RGB16));
}

}  // namespace yarvo::imaging

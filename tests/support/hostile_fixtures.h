// Hostile files made by the tests: headers that declare far more pixels than the file holds
// ("bombs"), each in its own format. Every builder answers the file's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <vips/vips8>

#include "platform/vips_runtime.h"

namespace yarvo::test {

using ByteList = std::vector<std::uint8_t>;

inline void put_le(ByteList& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void put_be(ByteList& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void put_text(ByteList& out, const std::string& text) {
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 35-byte GIF whose screen and only frame declare 65535 × 65535 pixels.
inline ByteList gif_bomb() {
  ByteList out;
  put_text(out, "GIF89a");
  put_le(out, 65535, 2);
  put_le(out, 65535, 2);
  out.insert(out.end(), {0x00, 0x00, 0x00, ','});
  for (int v : {0, 0, 65535, 65535}) put_le(out, static_cast<std::uint64_t>(v), 2);
  out.insert(out.end(), {0x00, 0x02, 0x02, 0x44, 0x01, 0x00, ';'});
  return out;
}

// A tiled TIFF declaring width × height 8-bit grey pixels in 256 × 256 tiles, every tile
// pointing at the same single block of deflated zeros: about 1.2 MB for 100000 × 100000.
inline ByteList tiled_tiff_bomb(std::uint32_t width = 100000, std::uint32_t height = 100000) {
  // One tile of zeros as a zlib stream of stored (uncompressed) deflate blocks.
  ByteList block = {0x78, 0x01};
  const std::size_t total = 256 * 256;
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min<std::size_t>(65535, total - done);
    block.push_back(done + n == total ? 1 : 0);
    put_le(block, n, 2);
    put_le(block, ~n & 0xffff, 2);
    block.insert(block.end(), n, 0);
    done += n;
  }
  std::uint32_t sum_b = 0;
  for (std::size_t i = 0; i < total; ++i) sum_b = (sum_b + 1) % 65521;  // Adler-32 of zeros
  put_be(block, (std::uint64_t{sum_b} << 16) | 1u, 4);

  const std::uint64_t across = (width + 255) / 256, down = (height + 255) / 256;
  const std::uint64_t tiles = across * down;
  constexpr int kEntries = 10;
  const std::uint64_t ifd = 8, ifd_size = 2 + kEntries * 12 + 4;
  const std::uint64_t offsets_at = ifd + ifd_size, counts_at = offsets_at + 4 * tiles;
  const std::uint64_t block_at = counts_at + 4 * tiles;
  ByteList out;
  put_text(out, "II");
  put_le(out, 42, 2);
  put_le(out, ifd, 4);
  put_le(out, kEntries, 2);
  const auto entry = [&](int tag, int type, std::uint64_t count, std::uint64_t value) {
    put_le(out, static_cast<std::uint64_t>(tag), 2);
    put_le(out, static_cast<std::uint64_t>(type), 2);
    put_le(out, count, 4);
    put_le(out, value, 4);
  };
  entry(256, 4, 1, width);        // ImageWidth
  entry(257, 4, 1, height);       // ImageLength
  entry(258, 3, 1, 8);            // BitsPerSample
  entry(259, 3, 1, 8);            // Compression: deflate
  entry(262, 3, 1, 1);            // Photometric: black is zero
  entry(277, 3, 1, 1);            // SamplesPerPixel
  entry(322, 3, 1, 256);          // TileWidth
  entry(323, 3, 1, 256);          // TileLength
  entry(324, 4, tiles, offsets_at);
  entry(325, 4, tiles, counts_at);
  put_le(out, 0, 4);
  for (std::uint64_t i = 0; i < tiles; ++i) put_le(out, block_at, 4);
  for (std::uint64_t i = 0; i < tiles; ++i) put_le(out, block.size(), 4);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// A PNG whose header declares width × height RGB pixels, with one small data chunk.
inline ByteList png_bomb(std::uint32_t width = 100000, std::uint32_t height = 100000) {
  ByteList out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&out](const char* type, const ByteList& data) {
    put_be(out, data.size(), 4);
    const std::size_t start = out.size();
    put_text(out, type);
    out.insert(out.end(), data.begin(), data.end());
    put_be(out, crc32(out.data() + start, out.size() - start), 4);
  };
  ByteList ihdr;
  put_be(ihdr, width, 4);
  put_be(ihdr, height, 4);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

// A real small JPEG whose frame header is changed to declare width × height pixels.
inline ByteList jpeg_bomb(std::uint16_t width = 65000, std::uint16_t height = 65000) {
  imaging::ensure_vips();
  vips::VImage image = vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR);
  VipsBlob* blob = image.jpegsave_buffer();
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  ByteList out(data, data + size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  for (std::size_t i = 2; i + 9 < out.size(); ++i) {
    if (out[i] == 0xff && (out[i + 1] == 0xc0 || out[i + 1] == 0xc2)) {
      out[i + 5] = static_cast<std::uint8_t>(height >> 8);
      out[i + 6] = static_cast<std::uint8_t>(height);
      out[i + 7] = static_cast<std::uint8_t>(width >> 8);
      out[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return out;
}

// A real small lossless WebP whose header is changed to declare the format's largest size,
// 16383 × 16383.
inline ByteList webp_bomb() {
  imaging::ensure_vips();
  vips::VImage image = vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR);
  VipsBlob* blob = image.webpsave_buffer(vips::VImage::option()->set("lossless", true));
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  ByteList out(data, data + size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  const auto chunk_at = [&out](std::size_t i, const char* name) {
    return std::equal(name, name + 4, out.begin() + static_cast<long>(i));
  };
  // The extended header, when there is one, declares the canvas as well (24 bits per side).
  if (out.size() > 30 && chunk_at(12, "VP8X"))
    for (std::size_t at : {24u, 27u}) out[at] = 0xfe, out[at + 1] = 0x3f, out[at + 2] = 0;
  for (std::size_t i = 12; i + 13 < out.size(); ++i) {
    if (chunk_at(i, "VP8L") &&
        out[i + 8] == 0x2f) {
      std::uint32_t bits = out[i + 9] | (out[i + 10] << 8) | (out[i + 11] << 16) | (std::uint32_t{out[i + 12]} << 24);
      bits = (bits & 0xf0000000u) | 16382u | (16382u << 14);
      for (int k = 0; k < 4; ++k) out[i + 9 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
      break;
    }
  }
  return out;
}

inline ByteList bmp_bomb() {
  ByteList out;
  put_text(out, "BM");
  put_le(out, 54 + 16, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, 100000, 4);
  put_le(out, 100000, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  out.insert(out.end(), 16, 0);
  return out;
}

inline ByteList tga_bomb() {
  ByteList out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le(out, 65535, 2);
  put_le(out, 65535, 2);
  out.insert(out.end(), {24, 0});
  out.insert(out.end(), 16, 0);
  return out;
}

inline ByteList text_bytes(const std::string& text, std::size_t zeros = 16) {
  ByteList out(text.begin(), text.end());
  out.insert(out.end(), zeros, 0);
  return out;
}

inline ByteList ppm_bomb() { return text_bytes("P6\n100000 100000\n255\n"); }
inline ByteList pam_bomb() {
  return text_bytes("P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
}
inline ByteList hdr_bomb() { return text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n"); }

inline ByteList qoi_bomb(std::uint32_t width = 20000, std::uint32_t height = 20000) {
  ByteList out;
  put_text(out, "qoif");
  put_be(out, width, 4);
  put_be(out, height, 4);
  out.insert(out.end(), {4, 0});
  // Runs of 62 pixels: enough data for the whole image to be plausible to a ratio check.
  out.insert(out.end(), static_cast<std::size_t>(std::uint64_t{width} * height / 62 / 4096 + 64), 0xfd);
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return out;
}

inline ByteList farbfeld_bomb() {
  ByteList out;
  put_text(out, "farbfeld");
  put_be(out, 100000, 4);
  put_be(out, 100000, 4);
  out.insert(out.end(), 64, 0);
  return out;
}

inline ByteList dds_bomb() {
  ByteList out;
  put_text(out, "DDS ");
  put_le(out, 124, 4);
  put_le(out, 0x1 | 0x2 | 0x4 | 0x1000, 4);
  put_le(out, 65535, 4);  // height
  put_le(out, 65535, 4);  // width
  out.resize(4 + 124, 0);
  // Pixel format at 76: size 32, flags RGB, 24 bits, masks.
  const std::size_t pf = 4 + 72;
  const auto set32 = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  set32(pf, 32);
  set32(pf + 4, 0x40);
  set32(pf + 12, 24);
  set32(pf + 16, 0xff0000);
  set32(pf + 20, 0x00ff00);
  set32(pf + 24, 0x0000ff);
  out.insert(out.end(), 64, 0);
  return out;
}

}  // namespace yarvo::test

// Our own decoders for the two small formats that the codec library lacks: QOI and Farbfeld.
// Both check every length against the bytes at hand before reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <vips/vips8>

namespace yarvo::imaging {

// One decoded image, or the description of why it could not be decoded.
struct Decoded {
  std::optional<vips::VImage> image;
  std::string error;

  static Decoded ok(vips::VImage image) { return {std::move(image), {}}; }
  static Decoded fail(std::string error) { return {std::nullopt, std::move(error)}; }
};

bool has_qoi_signature(const std::uint8_t* data, std::size_t size);
bool has_farbfeld_signature(const std::uint8_t* data, std::size_t size);

// QOI: 8-bit sRGB with 3 or 4 bands, as the header's channel count says.
Decoded decode_qoi(const std::uint8_t* data, std::size_t size);

// Farbfeld: 16-bit RGBA.
Decoded decode_farbfeld(const std::uint8_t* data, std::size_t size);

}  // namespace yarvo::imaging

// The primary picture of a HEIC/HEIF file as 8-bit RGB, decoded by libheif with the tiles of a
// grid picture on every core (libvips' loader leaves libheif at four), the picture turned as the
// file says (rotation, mirroring, cropping), alpha left out.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <vips/vips8>

#include "base/bridge_types.h"

struct heif_image;

namespace yarvo::imaging {

struct HeifRgb {
  std::optional<std::string> error;  // why the file cannot be decoded
  // 8-bit sRGB; its pixels may be `decoded`'s memory, so the picture lives no longer than this.
  vips::VImage picture;
  std::shared_ptr<const heif_image> decoded;
};

// Decodes the HEIF file held in `data` (which must outlive the call). A picture beyond the pixel
// limit is refused before it is decoded; deeper samples are brought down to 8 bits.
HeifRgb decode_heif_rgb(const Bytes& data);

}  // namespace yarvo::imaging

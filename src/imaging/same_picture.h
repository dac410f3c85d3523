// The picture an image file shows, for the writers that must leave it as it is (the metadata
// commands): the file is decoded before anything is written, so that one that cannot be decoded
// is refused as the pixel edits refuse it, and the rewritten file is decoded again and compared
// with it before it takes the file's place.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <vips/vips8>

#include "base/file_system.h"

struct heif_image;

namespace yarvo::imaging {

struct Picture {
  std::optional<std::string> error;  // why the file cannot be decoded
  vips::VImage first;                // the first page, decoded whole and turned upright
  int pages = 1;                     // the pages of a TIFF, the frames of a WebP
  int subifds = 0;                   // the pictures in a TIFF page's sub-directories
  std::string colour_profile;        // the ICC profile's bytes, empty without one
  std::shared_ptr<const heif_image> heif;  // the memory of a HEIF picture's pixels
};

// Decodes the file that `source` holds with the decoder its `extension` names (jpg, jpeg, png,
// tif, tiff, webp, jxl, heic, heif, hif, avif), within the pixel limit, every pixel of the first
// page at full size; a file that cannot be decoded gives the decoder's reason.
Picture decode_picture(const SourceFile& source, const std::string& extension);

// Nothing when the file that `rewritten` holds shows the same picture as `original` (decoded
// from `source`): the same number of pages (and of pictures in a TIFF's sub-directories), each
// with the same size and the same pixels once upright, and the same colour profile. Else what
// differs.
std::optional<std::string> picture_difference(const Picture& original, const SourceFile& source,
                                              const SourceFile& rewritten, const std::string& extension);

}  // namespace yarvo::imaging

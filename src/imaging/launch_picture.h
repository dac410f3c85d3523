// The photo a launch shows first, made ready while the window and the web view start: the path
// named on the command line (a photo, or a folder and the photo its list opens at), fitted
// inside the box the page will draw it in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/screen_copy.h"

namespace yarvo::imaging {

// The photo the page shows first for a folder's file names: the first image, by name, in the
// order of the page's collator for `language` (a BCP 47 tag, e.g. "en-US"). Nothing when that
// order cannot be told here for certain: a name that is not plain printable ASCII, or a language
// whose collation orders ASCII letters its own way. Names differing only in case come lower
// case first, as the page's collator puts them.
std::optional<std::string> first_image_name(const std::vector<std::string>& names, std::string_view language);

// True for a file name whose picture can be shown before the page is there: what the page lists
// as an image and this core decodes in full (not a camera raw file, a vector drawing or an icon).
bool shown_before_page(std::string_view name);

// The picture for `path` (relative paths taken from the current folder): the photo itself, or
// for a folder its first photo, upright and fitted inside box_width × box_height (never larger
// than the photo itself), as 32-bit pixels 0x00RRGGBB (a cairo RGB24 surface of stride width × 4).
// A JPEG is decoded by libjpeg alone, scaled while decoding and resampled row by row as its rows
// come, so that no copy of the whole photo is ever held; any other picture through the image
// library. `error` says why there is none (the path names nothing, a folder whose first photo is
// not known for certain, a file that cannot be decoded, a picture so large that its decode would
// outlast the page's).
struct LaunchPicture {
  std::string path;
  std::optional<std::string> error;
  std::uint32_t natural_width = 0;  // the photo's size as shown (after its EXIF orientation)
  std::uint32_t natural_height = 0;
  std::uint32_t width = 0;  // the pixels' size, upright
  std::uint32_t height = 0;
  std::unique_ptr<std::uint32_t[]> pixels;
};
LaunchPicture launch_picture(const std::string& path, std::uint32_t box_width, std::uint32_t box_height,
                             std::string_view language);

// The EXIF orientation (1-8) named in a JPEG's APP1 segment (its bytes after the marker's
// length), or 1 when it names none or cannot be read.
int exif_orientation(const std::uint8_t* segment, std::size_t size);

}  // namespace yarvo::imaging

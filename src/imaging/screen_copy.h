// Screen copies: a photo made small enough for the stage by the core, so that the page draws a
// picture of the screen's size instead of decoding and scaling the whole photo at every step.
// The copy is fitted inside a box (the stage's size in device pixels), turned upright by the
// file's EXIF orientation as the web view turns the whole picture, and comes with the photo's
// natural size in that orientation, so the page never needs the whole picture to lay it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bridge_types.h"

namespace yarvo::imaging {

// A copy is made only for a photo at least this many times larger than the box on its fitted
// side; a smaller one is drawn from the file itself at no loss of time.
inline constexpr double kScreenCopyMinReduction = 2.0;
// The copy's JPEG quality: it is seen at its own size, pixel for pixel.
inline constexpr int kScreenCopyQuality = 90;

struct ScreenCopy {
  std::optional<std::string> error;  // the source cannot be opened or decoded, or the box is empty
  std::uint32_t natural_width = 0;   // the photo's size as shown (after its EXIF orientation)
  std::uint32_t natural_height = 0;
  std::uint32_t width = 0;           // the copy's size; 0 when no copy was made
  std::uint32_t height = 0;
  Bytes jpeg;                        // the copy, empty when the photo is not clearly larger than the box
};

// The size of a width × height picture fitted inside box_width × box_height (each side at least
// one pixel), and whether a copy is worth making at that size.
struct FittedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool worth_a_copy = false;
};
FittedSize fitted_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height);

// The screen copy of a photo decoded by the loader its extension names, scaled while decoding
// where the format allows it (JPEG, WebP).
ScreenCopy screen_copy(const std::string& source, std::uint32_t box_width, std::uint32_t box_height);

// The screen copy of an encoded picture held in memory (a HEIC photo's rendition, upright).
ScreenCopy screen_copy_of_bytes(const Bytes& picture, std::uint32_t box_width, std::uint32_t box_height);

// The screen copy of a HEIC/HEIF photo made from its rendition in `cacheDir`, while that
// rendition still matches the photo; an error when there is none (it is being made), so that a
// copy never costs a second decode of the photo.
ScreenCopy screen_copy_of_rendition(const std::string& source, const std::string& cacheDir, std::uint32_t box_width,
                                    std::uint32_t box_height);

// What the page receives: the natural width and height, the copy's width and height (0 and 0
// without a copy), 32 bits each, most significant byte first; then the copy's JPEG bytes (none
// when no copy was made).
Bytes screen_copy_answer(const ScreenCopy& copy);

}  // namespace yarvo::imaging

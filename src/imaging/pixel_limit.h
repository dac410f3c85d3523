// The largest image any loader may decode, judged from the header before a pixel is decoded, so
// that a small file declaring a huge image cannot exhaust the memory. One setting for every
// loader: the codec library's, ImageMagick's and our own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yarvo::imaging {

inline constexpr std::uint64_t kDefaultPixelLimit = 1'000'000'000;

// The current limit in pixels (width × height of the image decoded).
std::uint64_t pixel_limit();
// Changes the limit for the whole process; 0 restores the default.
void set_pixel_limit(std::uint64_t pixels);

// The refusal of an image of `width` × `height` pixels, or nothing when it is within the limit
// and has pixels at all.
std::optional<std::string> pixel_limit_refusal(std::uint64_t width, std::uint64_t height);

}  // namespace yarvo::imaging

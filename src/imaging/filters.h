// The adjustments and filters of the pixel edit commands, on whole images.
#pragma once

#include <cstdint>
#include <string>

#include <vips/vips8>

namespace yarvo::imaging {

// Brightness, contrast and saturation of an 8-bit RGB image (see `adjust_rgb8`).
vips::VImage apply_adjustments(const vips::VImage& rgb8, std::int32_t brightness, std::int32_t contrast,
                               std::int32_t saturation);

// "grayscale" and "sepia" give 8-bit RGB; "blur", "sharpen" and any other type keep the
// image's own colour type (any other type changes nothing). `filter_type` is case-sensitive.
vips::VImage apply_filter(const vips::VImage& image, const std::string& filter_type, std::int32_t intensity);

}  // namespace yarvo::imaging

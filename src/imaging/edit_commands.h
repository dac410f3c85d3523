// The in-place edit commands: each decodes the file by its extension, changes the pixels and
// writes the file back under the same path in the format its extension names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/records.h"

namespace yarvo {

RotateResult crop_image(const std::string& path, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);
RotateResult flip_image(const std::string& path, const std::string& direction);
RotateResult rotate_image(const std::string& path, std::int32_t degrees);
RotateResult adjust_image(const std::string& path, std::int32_t brightness, std::int32_t contrast,
                          std::int32_t saturation);
RotateResult filter_image(const std::string& path, const std::string& filterType, std::int32_t intensity);

// Tests only: called with the path of the file to be written once the source is decoded and
// before anything is written (empty: nothing is called).
void set_after_decode_hook_for_tests(std::function<void(const std::string&)> hook);

}  // namespace yarvo

// Edits of a HEIC or HEIF image: the page sends the JPEG rendition it shows, the edit is applied
// to it and the result is written as a new JPEG beside the HEIC file, which is never touched.
#pragma once

#include <cstdint>
#include <string>

#include "base/bridge_types.h"
#include "base/records.h"

namespace yarvo {

RotateResult crop_heic_to_jpeg(const std::string& path, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, const Bytes& jpegData);
RotateResult flip_heic_to_jpeg(const std::string& path, const std::string& direction, const Bytes& jpegData);
RotateResult rotate_heic_to_jpeg(const std::string& path, std::int32_t degrees, const Bytes& jpegData);
RotateResult adjust_heic_to_jpeg(const std::string& path, std::int32_t brightness, std::int32_t contrast,
                                 std::int32_t saturation, const Bytes& jpegData);
RotateResult filter_heic_to_jpeg(const std::string& path, const std::string& filterType, std::int32_t intensity,
                                 const Bytes& jpegData);

// The path with every ".heic" and ".heif", in any letter case, replaced by ".jpg", scanning
// from the left without overlaps, in folder names as well as in the file name.
std::string jpeg_sibling_path(const std::string& path);

}  // namespace yarvo

// What the in-place edits and their HEIC variants share: the geometric operations, the JPEG
// writer and the save step that picks the format from the extension.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <vips/vips8>

#include "imaging/image_writer.h"

namespace yarvo::imaging {

// The image an operation gives, or the message it is refused with.
using EditOutcome = std::variant<vips::VImage, std::string>;

// Keeps the rectangle at (x, y) of width × height; refuses an empty rectangle or one reaching
// outside the image with "Crop hors limites: ...". The sums are taken without wrapping.
EditOutcome crop_operation(const vips::VImage& image, std::uint32_t x, std::uint32_t y,
                           std::uint32_t width, std::uint32_t height);

// "horizontal" mirrors left-right, "vertical" top-bottom; any other text changes nothing.
vips::VImage flip_operation(const vips::VImage& image, const std::string& direction);

// 90, 180, 270 (or -90) degrees clockwise; any other value changes nothing.
vips::VImage rotate_operation(const vips::VImage& image, std::int32_t degrees);

// One edit with its arguments bound, as the in-place commands and the HEIC variants apply it.
using Edit = std::function<EditOutcome(const vips::VImage&)>;
Edit crop_edit(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
Edit flip_edit(std::string direction);
Edit rotate_edit(std::int32_t degrees);
// Converts to 8-bit RGB, then adjusts.
Edit adjust_edit(std::int32_t brightness, std::int32_t contrast, std::int32_t saturation);
Edit filter_edit(std::string filter_type, std::int32_t intensity);

// Writes the image as an 8-bit RGB JPEG without metadata, replacing the target in one step.
std::optional<WriteFailure> write_jpeg(const vips::VImage& image, const WriteTarget& target, int quality);

// Writes the image as an 8-bit RGB JPEG into a new file (see `write_new`).
NewFile write_jpeg_new(const vips::VImage& image,
                       const std::function<std::optional<std::string>(std::uint64_t)>& candidate,
                       int quality, TempBeside::Durability durability = TempBeside::Durability::Flushed);

// Writes the image back under `path` in the format its extension names (PNG for one the table
// lacks), in the image's own colour type; JPEG goes through `write_jpeg` at quality 100. Gives
// back the failure message, or nothing.
std::optional<std::string> save_by_extension(const vips::VImage& image, const WriteTarget& target,
                                             const std::string& extension);

// The messages of a failed JPEG write.
std::string jpeg_failure_message(const WriteFailure& failure);

}  // namespace yarvo::imaging

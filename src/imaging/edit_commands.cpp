#include "imaging/edit_commands.h"

#include "imaging/codecs.h"
#include "imaging/edit_operations.h"
#include "platform/vips_runtime.h"

namespace yarvo {
namespace {

using imaging::EditOutcome;
using vips::VImage;

// The steps every in-place edit shares: refuse HEIC, decode by extension, apply the operation,
// save by extension. Nothing is written before the save step.
RotateResult edit_in_place(const std::string& path, const imaging::Edit& operation) {
  const std::string extension = imaging::path_extension(path);
  if (extension == "heic" || extension == "heif") return RotateResult::fail("HEIC_NOT_SUPPORTED");
  imaging::Decoded decoded = imaging::decode_by_extension(path, extension);
  if (!decoded.image) return RotateResult::fail("Erreur de chargement: " + decoded.error);
  try {
    EditOutcome outcome = operation(*decoded.image);
    if (auto* refusal = std::get_if<std::string>(&outcome)) return RotateResult::fail(*refusal);
    if (auto failure = imaging::save_by_extension(std::get<VImage>(outcome), path, extension))
      return RotateResult::fail(*failure);
  } catch (const vips::VError& error) {
    return RotateResult::fail("Erreur de sauvegarde: " + imaging::vips_error_text(error));
  }
  return RotateResult::ok(path);
}

}  // namespace

RotateResult crop_image(const std::string& path, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) {
  return edit_in_place(path, imaging::crop_edit(x, y, width, height));
}

RotateResult flip_image(const std::string& path, const std::string& direction) {
  return edit_in_place(path, imaging::flip_edit(direction));
}

RotateResult rotate_image(const std::string& path, std::int32_t degrees) {
  return edit_in_place(path, imaging::rotate_edit(degrees));
}

RotateResult adjust_image(const std::string& path, std::int32_t brightness, std::int32_t contrast,
                          std::int32_t saturation) {
  return edit_in_place(path, imaging::adjust_edit(brightness, contrast, saturation));
}

RotateResult filter_image(const std::string& path, const std::string& filterType, std::int32_t intensity) {
  return edit_in_place(path, imaging::filter_edit(filterType, intensity));
}

}  // namespace yarvo

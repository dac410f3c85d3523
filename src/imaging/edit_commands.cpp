#include "imaging/edit_commands.h"

#include <functional>

#include "base/file_system.h"
#include "imaging/codecs.h"
#include "imaging/edit_operations.h"
#include "platform/allocator.h"
#include "platform/vips_runtime.h"

namespace yarvo {
namespace {

using imaging::EditOutcome;
using vips::VImage;

std::function<void(const std::string&)>& after_decode_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The steps every in-place edit shares: refuse HEIC, decode by extension, apply the operation,
// save by extension. Nothing is written before the save step. The file written is fixed before
// anything is read, and the file decoded is the one opened then: a file replaced meanwhile (a
// link put in its place, say) fails the save and is left alone.
RotateResult edit_in_place(const std::string& path, const imaging::Edit& operation) {
  const platform::ImageWork work;
  if (imaging::is_heic_path(path)) return RotateResult::fail("HEIC_NOT_SUPPORTED");
  const std::string extension = imaging::path_extension(path);
  WriteTarget target;
  const int fixed = target.fix(path);
  const SourceFile source = open_source_file(fixed == 0 ? target.path() : path);
  imaging::Decoded decoded = imaging::decode_by_extension(source, extension);
  if (!decoded.image) return RotateResult::fail("Erreur de chargement: " + decoded.error);
  if (fixed != 0) return RotateResult::fail("Erreur de création fichier: " + file_error_text(fixed));
  if (source.st.st_dev != target.original().st_dev || source.st.st_ino != target.original().st_ino)
    return RotateResult::fail(std::string("Erreur de chargement: ") + kTargetChangedText);
  if (after_decode_hook()) after_decode_hook()(target.path());
  try {
    EditOutcome outcome = operation(*decoded.image);
    if (auto* refusal = std::get_if<std::string>(&outcome)) return RotateResult::fail(*refusal);
    if (auto failure = imaging::save_by_extension(std::get<VImage>(outcome), target, extension))
      return RotateResult::fail(*failure);
  } catch (const vips::VError& error) {
    return RotateResult::fail("Erreur de sauvegarde: " + imaging::vips_error_text(error));
  }
  return RotateResult::ok(path);
}

}  // namespace

void set_after_decode_hook_for_tests(std::function<void(const std::string&)> hook) {
  after_decode_hook() = std::move(hook);
}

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

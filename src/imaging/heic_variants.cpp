/*
 * Applies an edit to JPEG bytes passed in by the caller and writes the outcome as a new JPEG named
 * after the HEIC path. The public functions differ only in the operation they build; edit_to_jpeg
 * does the rest, from decoding to saving. The path serves here to derive the output name and is
 * not opened for its pixels. Refusals, decoding errors and write errors come back as a failed
 * RotateResult with a message, a success as the path written.
 */
#include "imaging/heic_variants.h"

#include "base/file_system.h"
#include "imaging/codecs.h"
#include "imaging/edit_operations.h"
#include "platform/vips_runtime.h"

namespace yarvo {
namespace {

using imaging::EditOutcome;
using vips::VImage;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_at(const std::string& text, std::size_t at, std::string_view lower) {
  // `at` must not exceed the text's length, or the unsigned subtraction would wrap round; the loop
  // in jpeg_sibling_path keeps to that.
  if (text.size() - at < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (ascii_lower(text[at + i]) != lower[i]) return false;
  return true;
}

// Decode the rendition by its content, apply the operation, and write the result as a new JPEG
// at the sibling path, or under the first free numbered name when that one is taken.
RotateResult edit_to_jpeg(const std::string& path, const Bytes& jpeg_data,
                          const imaging::Edit& operation) {
  imaging::Decoded decoded = imaging::decode_by_content(jpeg_data);
  if (!decoded.image) return RotateResult::fail("Erreur de chargement: " + decoded.error);
  try {
    EditOutcome outcome = operation(*decoded.image);
    if (auto* refusal = std::get_if<std::string>(&outcome)) return RotateResult::fail(*refusal);
    const std::string sibling = jpeg_sibling_path(path);
    // An unchanged path means neither extension occurs in it, so there is no separate name for the
    // copy and the source's own path would be the first candidate.
    if (sibling == path)
      return RotateResult::fail("Erreur de création fichier: le chemin ne contient ni .heic ni .heif: " + path);
    // The name source does not run out: 0 gives the sibling, each later number a numbered form of
    // it.
    imaging::NewFile written = imaging::write_jpeg_new(
        std::get<VImage>(outcome),
        [&](std::uint64_t n) -> std::optional<std::string> { return n == 0 ? sibling : numbered_path(sibling, n); },
        100);
    if (written.failure) return RotateResult::fail(imaging::jpeg_failure_message(*written.failure));
    return RotateResult::ok(written.path);
  } catch (const vips::VError& error) {
    // libvips computes pixels on demand, so a fault in the edit itself may surface during the
    // write and be reported here as a save error.
    return RotateResult::fail("Erreur de sauvegarde JPEG: " + imaging::vips_error_text(error));
  }
}

}  // namespace

std::string jpeg_sibling_path(const std::string& path) {
  std::string result;
  result.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    if (matches_at(path, i, ".heic") || matches_at(path, i, ".heif")) {
      result += ".jpg";
      // Both extensions are five characters long, so one step fits either: "/a.heic/b.HEIF"
      // becomes "/a.jpg/b.jpg", and "x.heics" becomes "x.jpgs".
      i += 5;
    } else {
      result += path[i++];
    }
  }
  return result;
}

RotateResult crop_heic_to_jpeg(const std::string& path, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                               std::uint32_t height, const Bytes& jpegData) {
  return edit_to_jpeg(path, jpegData, imaging::crop_edit(x, y, width, height));
}

RotateResult flip_heic_to_jpeg(const std::string& path, const std::string& direction, const Bytes& jpegData) {
  return edit_to_jpeg(path, jpegData, imaging::flip_edit(direction));
}

RotateResult rotate_heic_to_jpeg(const std::string& path, std::int32_t degrees, const Bytes& jpegData) {
  return edit_to_jpeg(path, jpegData, imaging::rotate_edit(degrees));
}

RotateResult adjust_heic_to_jpeg(const std::string& path, std::int32_t brightness, std::int32_t contrast,
                                 std::int32_t saturation, const Bytes& jpegData) {
  return edit_to_jpeg(path, jpegData, imaging::adjust_edit(brightness, contrast, saturation));
}

RotateResult filter_heic_to_jpeg(const std::string& path, const std::string& filterType, std::int32_t intensity,
                                 const Bytes& jpegData) {
  return edit_to_jpeg(path, jpegData, imaging::filter_edit(filterType, intensity));
}

}  // namespace yarvo

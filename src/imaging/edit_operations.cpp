/*
 * Turns edit requests into libvips images and passes finished images on to the file writers. Each
 * edit factory binds its arguments by value, so the returned function can be kept after the
 * caller's variables are gone. Of these edits only the crop can answer with a refusal text; the
 * others yield an image, and a libvips call that fails throws instead. On the saving side, JPEG
 * takes its own path because it needs 8-bit RGB.
 */
#include "imaging/edit_operations.h"

#include "imaging/codecs.h"
#include "imaging/filters.h"

namespace yarvo::imaging {

using vips::VImage;

EditOutcome crop_operation(const VImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                           std::uint32_t height) {
  const std::uint64_t W = static_cast<std::uint64_t>(image.width());
  const std::uint64_t H = static_cast<std::uint64_t>(image.height());
  // The sums are 64-bit: in 32 bits, x = 4294967295 with width = 1 would wrap to 0 and pass. On an
  // image 100 wide, x = 60 with width = 40 just fits, while width = 41 is refused.
  if (width < 1 || height < 1 || std::uint64_t{x} + width > W || std::uint64_t{y} + height > H) {
    return "Crop hors limites: " + std::to_string(x) + "x" + std::to_string(y) + " + " +
           std::to_string(width) + "x" + std::to_string(height) + " sur image " + std::to_string(W) + "x" +
           std::to_string(H);
  }
  // The check above keeps all four values within the image's own int dimensions, so these casts
  // cannot change them.
  return image.extract_area(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                            static_cast<int>(height));
}

VImage flip_operation(const VImage& image, const std::string& direction) {
  if (direction == "horizontal") return image.flip(VIPS_DIRECTION_HORIZONTAL);
  if (direction == "vertical") return image.flip(VIPS_DIRECTION_VERTICAL);
  return image;
}

VImage rotate_operation(const VImage& image, std::int32_t degrees) {
  switch (degrees) {
    case 90: return image.rot(VIPS_ANGLE_D90);
    case 180: return image.rot(VIPS_ANGLE_D180);
    case 270:
    // Only these exact values turn the image: -90 shares the 270 case, but 450 or -180 reaches the
    // default.
    case -90: return image.rot(VIPS_ANGLE_D270);
    default: return image;
  }
}

Edit crop_edit(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  return [=](const VImage& image) { return crop_operation(image, x, y, width, height); };
}

Edit flip_edit(std::string direction) {
  return [direction = std::move(direction)](const VImage& image) -> EditOutcome {
    return flip_operation(image, direction);
  };
}

Edit rotate_edit(std::int32_t degrees) {
  return [=](const VImage& image) -> EditOutcome { return rotate_operation(image, degrees); };
}

Edit adjust_edit(std::int32_t brightness, std::int32_t contrast, std::int32_t saturation) {
  return [=](const VImage& image) -> EditOutcome {
    // The adjustment kernel reads raw bytes as RGB pixels, so any other sample type must be
    // converted first.
    return apply_adjustments(to_rgb8(image), brightness, contrast, saturation);
  };
}

Edit filter_edit(std::string filter_type, std::int32_t intensity) {
  return [filter_type = std::move(filter_type), intensity](const VImage& image) -> EditOutcome {
    // No conversion here: blur and sharpen work in the image's own sample type, and apply_filter
    // converts for grayscale and sepia itself.
    return apply_filter(image, filter_type, intensity);
  };
}

std::optional<WriteFailure> write_jpeg(const VImage& image, const WriteTarget& target, int quality) {
  return write_replacing(to_rgb8(image), target, FileFormat::Jpeg, quality);
}

NewFile write_jpeg_new(const VImage& image,
                       const std::function<std::optional<std::string>(std::uint64_t)>& candidate,
                       int quality, TempBeside::Durability durability) {
  return write_new(to_rgb8(image), candidate, FileFormat::Jpeg, quality, durability);
}

std::string jpeg_failure_message(const WriteFailure& failure) {
  return (failure.at_creation ? "Erreur de création fichier: " : "Erreur de sauvegarde JPEG: ") + failure.text;
}

std::optional<std::string> save_by_extension(const VImage& image, const WriteTarget& target,
                                             const std::string& extension) {
  // The match is exact, so callers must pass the extension in lower case and without its dot.
  if (extension == "jpg" || extension == "jpeg") {
    if (auto failure = write_jpeg(image, target, 100)) return jpeg_failure_message(*failure);
    return std::nullopt;
  }
  FileFormat format = FileFormat::Png;
  if (extension == "gif") format = FileFormat::Gif;
  else if (extension == "bmp") format = FileFormat::Bmp;
  else if (extension == "ico") format = FileFormat::Ico;
  else if (extension == "tif" || extension == "tiff") format = FileFormat::Tiff;
  else if (extension == "webp") format = FileFormat::Webp;
  if (auto failure = write_replacing(image, target, format, 100)) return "Erreur de sauvegarde: " + failure->text;
  return std::nullopt;
}

}  // namespace yarvo::imaging

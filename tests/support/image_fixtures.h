// Small images made by the tests themselves, and ways to look at what the code wrote.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "platform/vips_runtime.h"
#include "support/test_env.h"

namespace yarvo::test {

inline vips::VImage with_interpretation(const vips::VImage& image, VipsInterpretation interpretation) {
  return image.copy(vips::VImage::option()->set("interpretation", interpretation));
}

// An 8-bit RGB image whose every pixel differs from its neighbours: (x, y, x + 2y) mod 256.
inline vips::VImage gradient(int width, int height) {
  imaging::ensure_vips();
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage x = xy[0], y = xy[1];
  vips::VImage rgb = vips::VImage::bandjoin({x % 256, y % 256, (x + y * 2) % 256}).cast(VIPS_FORMAT_UCHAR);
  return with_interpretation(rgb, VIPS_INTERPRETATION_sRGB);
}

// A smooth colour field: a picture whose compressed and resampled copies stay close to it.
inline vips::VImage smooth(int width, int height) {
  imaging::ensure_vips();
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage x = xy[0] * (255.0 / width), y = xy[1] * (255.0 / height);
  vips::VImage rgb = vips::VImage::bandjoin({x, y, (x + y) / 2}).cast(VIPS_FORMAT_UCHAR);
  return with_interpretation(rgb, VIPS_INTERPRETATION_sRGB);
}

// Writes `image` as a HEIC of JPEG-like quality `quality` with `bit_depth` bits per sample. A
// libvips that cannot write HEIF (it needs libheif with its x265 encoder, which the Makefile's
// packages bring) fails the test that asked, with its message: the HEIC tests never pass untested.
inline ::testing::AssertionResult write_heic(const std::filesystem::path& path, const vips::VImage& image,
                                             int quality = 90, int bit_depth = 8) {
  try {
    image.heifsave(path.c_str(), vips::VImage::option()->set("Q", quality)->set("bitdepth", bit_depth));
    return ::testing::AssertionSuccess();
  } catch (const vips::VError& error) {
    vips_error_clear();
    return ::testing::AssertionFailure() << "this libvips cannot write a " << bit_depth << "-bit HEIF: "
                                         << error.what();
  }
}

// One colour everywhere; three values give RGB, four RGBA, one grey.
inline vips::VImage solid(int width, int height, const std::vector<double>& colour,
                          VipsBandFormat format = VIPS_FORMAT_UCHAR) {
  imaging::ensure_vips();
  vips::VImage image = (vips::VImage::black(width, height) + colour).cast(format);
  VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
  if (format == VIPS_FORMAT_USHORT) interpretation = colour.size() <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
  else if (colour.size() <= 2) interpretation = VIPS_INTERPRETATION_B_W;
  return with_interpretation(image, interpretation);
}

// A black JPEG, stored width × height with a white corner × corner square at the top left,
// whose EXIF orientation tag asks for `orientation` (6: a quarter turn clockwise, so the white
// corner is seen top-right).
inline void write_oriented_jpeg(const std::filesystem::path& path, int width, int height, int corner,
                                int orientation) {
  vips::VImage stored = solid(width, height, {0, 0, 0}).copy_memory();
  stored.draw_rect({255, 255, 255}, 0, 0, corner, corner, vips::VImage::option()->set("fill", true));
  stored = stored.copy();
  stored.set("orientation", orientation);
  stored.jpegsave(path.c_str(), vips::VImage::option()->set("Q", 100));
}

// Reads an image back by its content (the test's own view of a written file).
inline vips::VImage read_image(const std::filesystem::path& path) {
  imaging::ensure_vips();
  return vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM))
      .copy_memory();
}

inline std::vector<double> pixel(const vips::VImage& image, int x, int y) { return image.getpoint(x, y); }

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool starts_with_bytes(const std::string& bytes, std::string_view prefix) {
  return bytes.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace yarvo::test

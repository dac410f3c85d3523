// The per-pixel arithmetic of the adjustments and filters, value by value.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/filters.h"
#include "imaging/pixel_kernels.h"
#include "support/image_fixtures.h"

namespace yarvo::imaging {
namespace {

using Rgb = std::array<int, 3>;

// Runs one pixel through the kernel with the same buffer as source and destination, so these cases
// also pin that adjusting in place works. The narrowing casts expect inputs of 0 to 255; a larger
// value would wrap before the kernel sees it.
Rgb adjusted(Rgb in, int brightness, int contrast, int saturation) {
  std::uint8_t p[3] = {std::uint8_t(in[0]), std::uint8_t(in[1]), std::uint8_t(in[2])};
  adjust_rgb8(p, p, 1, brightness, contrast, saturation);
  return {p[0], p[1], p[2]};
}

struct AdjustCase {
  const char* name;
  Rgb in;
  int brightness, contrast, saturation;
  Rgb out;
};

// Contrast results fit the factor 259 * (c + 255) / (255 * (259 - c)) about mid grey 128. At c =
// 100 it is about 2.268, so 100 becomes 128 - 28 * 2.268 = 64.5, written as 65, and 200 becomes
// 291, capped at 255. At c = 259 the divisor is zero, and the expected result is black even for
// 200, which lies above mid grey. The last case needs unclamped intermediates: 100 + 1000 times a
// factor of about -0.6 goes far below zero, whereas capping at 255 first would leave a visible
// grey.
TEST(AdjustRgb8, FollowsTheFormulaToTheLastRounding) {
  const AdjustCase cases[] = {
      {"brightness 20", {100, 150, 200}, 20, 0, 0, {120, 170, 220}},
      {"brightness 100 clamps", {200, 200, 200}, 100, 0, 0, {255, 255, 255}},
      {"contrast 100 keeps mid grey", {128, 128, 128}, 0, 100, 0, {128, 128, 128}},
      {"contrast 100 keeps black", {0, 0, 0}, 0, 100, 0, {0, 0, 0}},
      {"contrast 100 stretches", {100, 150, 200}, 0, 100, 0, {65, 178, 255}},
      {"saturation -100 gives round(L)", {255, 0, 0}, 0, 0, -100, {54, 54, 54}},
      {"contrast 259 is infinite: black", {200, 200, 200}, 0, 259, 0, {0, 0, 0}},
      {"contrast 259 on mid grey: not a number, black", {128, 128, 128}, 0, 259, 0, {0, 0, 0}},
      {"contrast 259 on colour", {10, 128, 250}, 0, 259, 0, {0, 0, 0}},
      {"negative brightness clamps at 0", {10, 20, 30}, -100, 0, 0, {0, 0, 0}},
      {"saturation 100 doubles the distance from L", {100, 150, 200}, 0, 0, 100, {57, 157, 255}},
      {"beyond the slider range", {100, 150, 200}, 1000, -1000, 1000, {0, 0, 0}},
  };
  // The case name is streamed into the failure message, because the compared triples alone would
  // not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(adjusted(c.in, c.brightness, c.contrast, c.saturation), c.out) << c.name;
}

// Red and green run from 0 to 255 while blue runs backwards, so most pixels are coloured and a
// saturation or rounding slip at zero would show. The copy is taken first because the kernel
// overwrites its own input.
TEST(AdjustRgb8, ZeroArgumentsLeaveEveryValueUnchanged) {
  std::vector<std::uint8_t> all(256 * 3);
  for (int v = 0; v < 256; ++v) all[3 * v] = all[3 * v + 1] = std::uint8_t(v), all[3 * v + 2] = std::uint8_t(255 - v);
  std::vector<std::uint8_t> before = all;
  adjust_rgb8(all.data(), all.data(), 256, 0, 0, 0);
  EXPECT_EQ(all, before);
}

// The kernel takes a fraction, so the percentage is limited here before the division: 250 becomes
// 1.0 and -5 becomes 0.0. The out-of-range rows therefore test clamp_intensity together with the
// kernel.
Rgb filtered(void (*kernel)(const std::uint8_t*, std::uint8_t*, std::size_t, double), Rgb in, int intensity) {
  std::uint8_t p[3] = {std::uint8_t(in[0]), std::uint8_t(in[1]), std::uint8_t(in[2])};
  kernel(p, p, 1, clamp_intensity(intensity) / 100.0);
  return {p[0], p[1], p[2]};
}

struct ColourFilterCase {
  const char* name;
  void (*kernel)(const std::uint8_t*, std::uint8_t*, std::size_t, double);
  Rgb in;
  int intensity;
  Rgb out;
};

// At 50 per cent the result lies halfway between input and filtered colour: red 255 with L = 54
// gives 154.5, written as 155, and the two zero channels give 27.
TEST(ColourFilters, GrayscaleAndSepia) {
  const ColourFilterCase cases[] = {
      {"grayscale 100", grayscale_rgb8, {255, 0, 0}, 100, {54, 54, 54}},
      {"grayscale 50 blends with the rounded L", grayscale_rgb8, {255, 0, 0}, 50, {155, 27, 27}},
      {"grayscale 0 unchanged", grayscale_rgb8, {255, 0, 0}, 0, {255, 0, 0}},
      {"grayscale -5 is 0", grayscale_rgb8, {255, 0, 0}, -5, {255, 0, 0}},
      {"grayscale 250 is 100", grayscale_rgb8, {255, 0, 0}, 250, {54, 54, 54}},
      {"sepia on white caps red and green", sepia_rgb8, {255, 255, 255}, 100, {255, 255, 239}},
      {"sepia 250 is 100", sepia_rgb8, {255, 255, 255}, 250, {255, 255, 239}},
      {"sepia -5 is 0", sepia_rgb8, {255, 255, 255}, -5, {255, 255, 255}},
      {"sepia on black", sepia_rgb8, {0, 0, 0}, 100, {0, 0, 0}},
      {"sepia 50 on grey", sepia_rgb8, {100, 100, 100}, 50, {118, 110, 97}},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.kernel, c.in, c.intensity), c.out) << c.name;
}

// A sample that moves gets value + (value - blurred), limited to its type's range: 200 against 99
// would be 301 and becomes 255, while 200 against 100 differs by exactly the threshold and stays.
TEST(UnsharpSamples, MovesOnlySamplesBeyondTheThreshold) {
  const std::uint8_t value[] = {200, 200, 10, 250, 100, 0};
  const std::uint8_t blurred[] = {99, 100, 120, 100, 100, 200};
  std::uint8_t out[6];
  unsharp_samples(value, blurred, out, 6, 100);
  // d = 101 > 100 moves (clamped); d = 100 does not; -110 moves (clamped at 0); d = 150 clamps.
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{255, 200, 0, 255, 100, 0}));

  // The threshold is not scaled up for 16-bit samples: a difference of -200 already exceeds 100,
  // so 1000 moves to 800, and 60000 would reach 70000.
  const std::uint16_t value16[] = {60000, 1000};
  const std::uint16_t blurred16[] = {50000, 1200};
  std::uint16_t out16[2];
  unsharp_samples(value16, blurred16, out16, 2, 100);
  EXPECT_EQ(out16[0], 65535);  // clamped to the 16-bit top
  EXPECT_EQ(out16[1], 800);
}

// The filters on whole images: which keep the colour type and which make 8-bit RGB.
TEST(ApplyFilter, ColourTypeByFilter) {
  const vips::VImage rgba = test::gradient(32, 32).bandjoin(test::solid(32, 32, {128}));
  // Multiplying by 257 maps 255 to 65535, the full 16-bit range. The outer cast is needed because
  // the multiplication does not keep the unsigned short format.
  const vips::VImage rgba16 =
      test::with_interpretation((rgba.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT), VIPS_INTERPRETATION_RGB16);
  struct Case { const char* type; int bands; VipsBandFormat format; };
  // Filter names are matched by exact case: "Grayscale" is an unknown type and must hand back the
  // four 16-bit bands, while "grayscale" gives three 8-bit ones.
  const Case cases[] = {
      {"blur", 4, VIPS_FORMAT_USHORT},      {"sharpen", 4, VIPS_FORMAT_USHORT}, {"Grayscale", 4, VIPS_FORMAT_USHORT},
      {"grayscale", 3, VIPS_FORMAT_UCHAR}, {"sepia", 3, VIPS_FORMAT_UCHAR},
  };
  for (const auto& c : cases) {
    // Images are computed lazily, so copying to memory makes the filter really run instead of only
    // checking the header.
    vips::VImage out = apply_filter(rgba16, c.type, 50).copy_memory();
    EXPECT_EQ(out.bands(), c.bands) << c.type;
    EXPECT_EQ(out.format(), c.format) << c.type;
  }
  EXPECT_EQ(apply_adjustments(to_rgb8(rgba), 0, 0, 0).bands(), 3);
}

// Zero means that every sample in every band agrees. Taking the absolute value before the maximum
// keeps a drop in brightness from being missed.
double max_difference(const vips::VImage& a, const vips::VImage& b) {
  return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().max();
}

TEST(ApplyFilter, BlurAndSharpenIntensities) {
  const vips::VImage image = test::gradient(40, 40).copy_memory();
  // Intensity 0 still blurs (standard deviation 0.8); an unknown type changes nothing.
  EXPECT_GT(max_difference(apply_filter(image, "blur", 0), image), 0);
  EXPECT_EQ(max_difference(apply_filter(image, "Grayscale", 100), image), 0);
  // -5 behaves as 0 and 250 as 100, for every type.
  for (const char* type : {"blur", "sharpen", "grayscale", "sepia"}) {
    EXPECT_EQ(max_difference(apply_filter(image, type, -5), apply_filter(image, type, 0)), 0) << type;
    EXPECT_EQ(max_difference(apply_filter(image, type, 250), apply_filter(image, type, 100)), 0) << type;
  }
  // Sharpen at 100 changes only samples more than 100 away from their blurred value: a lone
  // bright dot on grey is such a sample, its neighbours are not (at 0 they change too).
  vips::VImage dot = test::solid(40, 40, {50}).copy_memory();
  // Drawing alters the image in place, which is why the constant image was first copied into
  // memory.
  dot.draw_rect({200}, 10, 10, 1, 1);
  const vips::VImage strong = apply_filter(dot, "sharpen", 100).copy_memory();
  EXPECT_EQ(test::pixel(strong, 10, 10)[0], 255);
  EXPECT_EQ(test::pixel(strong, 11, 10)[0], 50);
  // The far quarter of the image lies well outside the dot's blur, so it must come through
  // untouched.
  EXPECT_EQ(max_difference(strong.extract_area(20, 20, 20, 20), dot.extract_area(20, 20, 20, 20)), 0);
  const vips::VImage weak = apply_filter(dot, "sharpen", 0).copy_memory();
  // The blur lifts the neighbour's surroundings above 50, so with no threshold it is pushed the
  // other way, below 50.
  EXPECT_LT(test::pixel(weak, 11, 10)[0], 50);
}

}  // namespace
}  // namespace yarvo::imaging

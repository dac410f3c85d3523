/*
 * Recolours RGB pixels and sharpens sample buffers against a blurred copy, keeping no state
 * between calls. The three RGB loops work each pixel out in double and bring it back to bytes
 * through round_clamp, directly or by way of toward, which blends the old value with a target.
 * They read all three channels before writing the first, which is what lets the output overwrite
 * the input. The unsharp_samples overloads only pick the sample type for one shared template.
 */
#include "imaging/pixel_kernels.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace yarvo::imaging {
namespace {

// Rounds a non-negative value halves away from zero: the truncation and the fraction it leaves
// are both exact, so this matches std::round there and vectorises.
inline double round_non_negative(double x) {
  const double whole = static_cast<double>(static_cast<std::int64_t>(x));
  return whole + ((x - whole) >= 0.5 ? 1.0 : 0.0);
}

// round, then clamp to 0..255, a value that is not a number giving 0. Clamping first gives the
// same result, since both bounds are whole numbers.
inline std::uint8_t round_clamp(double x) {
  // Written so that a NaN fails the first comparison and becomes 0; the cast to int below would be
  // undefined for it.
  const double clamped = x >= 0.0 ? (x <= 255.0 ? x : 255.0) : 0.0;
  const int whole = static_cast<int>(clamped);
  return static_cast<std::uint8_t>(whole + ((clamped - whole) >= 0.5 ? 1 : 0));
}

// One channel moved from its value toward its target by `amount`: round((t − v) × A + v).
inline std::uint8_t toward(double target, double value, double amount) {
  // An amount of 0 keeps the value and 1 gives the rounded target.
  return round_clamp((target - value) * amount + value);
}

template <typename T>
void unsharp(const T* value, const T* blurred, T* out, std::size_t count, int threshold) {
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (std::is_integral_v<T>) {
      // 64 bits hold the difference and the sum of two 32-bit unsigned samples, which would wrap
      // in their own type. With 8-bit samples 200 and 120 and threshold 10, d is 80 and 280 is
      // clamped to 255.
      const std::int64_t v = value[i], w = blurred[i];
      const std::int64_t d = v - w;
      const std::int64_t magnitude = d < 0 ? -d : d;
      const std::int64_t sharpened = std::clamp<std::int64_t>(v + d, 0, std::numeric_limits<T>::max());
      out[i] = static_cast<T>(magnitude > threshold ? sharpened : v);
    } else {
      const T v = value[i], w = blurred[i];
      const T d = v - w;
      // Floating samples are not clamped, so a result may leave the range of the input.
      out[i] = (d < 0 ? -d : d) > static_cast<T>(threshold) ? v + d : v;
    }
  }
}

}  // namespace

int clamp_intensity(std::int32_t intensity) { return std::clamp<std::int32_t>(intensity, 0, 100); }

void adjust_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::int32_t brightness,
                 std::int32_t contrast, std::int32_t saturation) {
  const double c = static_cast<double>(contrast);
  // Contrast 0 gives a factor of exactly 1; contrast 100 gives about 2.27, which moves a grey of
  // 138 to about 151, away from the fixed point 128.
  const double F = ((c + 255.0) * 259.0) / ((259.0 - c) * 255.0);
  const double S = (static_cast<double>(saturation) + 100.0) / 100.0;
  const double b = static_cast<double>(brightness);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = in + 3 * i;
    std::uint8_t* q = out + 3 * i;
    const double r = ((p[0] + b) - 128.0) * F + 128.0;
    const double g = ((p[1] + b) - 128.0) * F + 128.0;
    const double bl = ((p[2] + b) - 128.0) * F + 128.0;
    // Taken from the unclamped channels, so values pushed past 0 or 255 still count until the
    // final round_clamp. Saturation -100 makes S 0 and leaves only L.
    const double L = (0.2126 * r + 0.7152 * g) + 0.0722 * bl;
    q[0] = round_clamp((r - L) * S + L);
    q[1] = round_clamp((g - L) * S + L);
    q[2] = round_clamp((bl - L) * S + L);
  }
}

void grayscale_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, double amount) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = in + 3 * i;
    std::uint8_t* q = out + 3 * i;
    const double r = p[0], g = p[1], b = p[2];
    // The grey is rounded before blending: pure red gives 54.213, so 54, and an amount of 0.5 then
    // yields 155, 27, 27.
    const double L = round_non_negative((0.2126 * r + 0.7152 * g) + 0.0722 * b);
    q[0] = toward(L, r, amount);
    q[1] = toward(L, g, amount);
    q[2] = toward(L, b, amount);
  }
}

void sepia_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, double amount) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = in + 3 * i;
    std::uint8_t* q = out + 3 * i;
    const double r = p[0], g = p[1], b = p[2];
    // The weights add up to more than 1 here, so white would reach about 344; the cap applies to
    // the target, before the blend.
    const double tr = std::min((0.393 * r + 0.769 * g) + 0.189 * b, 255.0);
    const double tg = std::min((0.349 * r + 0.686 * g) + 0.168 * b, 255.0);
    const double tb = std::min((0.272 * r + 0.534 * g) + 0.131 * b, 255.0);
    q[0] = toward(tr, r, amount);
    q[1] = toward(tg, g, amount);
    q[2] = toward(tb, b, amount);
  }
}

void unsharp_samples(const std::uint8_t* v, const std::uint8_t* w, std::uint8_t* out, std::size_t n, int t) { unsharp(v, w, out, n, t); }
void unsharp_samples(const std::uint16_t* v, const std::uint16_t* w, std::uint16_t* out, std::size_t n, int t) { unsharp(v, w, out, n, t); }
void unsharp_samples(const std::uint32_t* v, const std::uint32_t* w, std::uint32_t* out, std::size_t n, int t) { unsharp(v, w, out, n, t); }
void unsharp_samples(const float* v, const float* w, float* out, std::size_t n, int t) { unsharp(v, w, out, n, t); }
void unsharp_samples(const double* v, const double* w, double* out, std::size_t n, int t) { unsharp(v, w, out, n, t); }

}  // namespace yarvo::imaging

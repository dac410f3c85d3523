// The per-pixel arithmetic of the adjustments and filters, on raw sample buffers. Every value
// is computed in double precision in exactly the order written (this file is compiled without
// fused multiply-add), rounded halves away from zero and clamped, a value that is not a number
// becoming 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yarvo::imaging {

// Interleaved 8-bit RGB, `pixels` pixels read from `in` and written to `out` (which may be `in`).
void adjust_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::int32_t brightness,
                 std::int32_t contrast, std::int32_t saturation);
void grayscale_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, double amount);
void sepia_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, double amount);

// Unsharp mask of one sample buffer: `value` the samples, `blurred` the same samples blurred;
// a sample whose difference from its blurred value is strictly greater than `threshold` in
// absolute value moves away from it by that difference (clamped to 0 and the type's largest
// value for integer samples). `out` may be `value`.
void unsharp_samples(const std::uint8_t* value, const std::uint8_t* blurred, std::uint8_t* out,
                     std::size_t count, int threshold);
void unsharp_samples(const std::uint16_t* value, const std::uint16_t* blurred, std::uint16_t* out,
                     std::size_t count, int threshold);
void unsharp_samples(const std::uint32_t* value, const std::uint32_t* blurred, std::uint32_t* out,
                     std::size_t count, int threshold);
void unsharp_samples(const float* value, const float* blurred, float* out, std::size_t count,
                     int threshold);
void unsharp_samples(const double* value, const double* blurred, double* out, std::size_t count,
                     int threshold);

// Intensity clamped to 0 to 100.
int clamp_intensity(std::int32_t intensity);

}  // namespace yarvo::imaging

// Image headers read by the codec library from arbitrary bytes, through the pixel-limit check:
// the check refuses exactly the images whose width × height exceeds the limit (computed here
// without any chance of wrapping), never lets one through, and reading a header never allocates
// the pixels it declares (a bomb would exceed the fuzzer's memory limit).
//
// Input: byte 0 chooses the limit (a power of two from 1 to 2^40 pixels), the rest is the file.
#include <cstddef>
#include <cstdint>

#include <vips/vips8>

#include "platform/vips_runtime.h"
// Compiled into the target itself, so that the check is instrumented along with it.
#include "../../src/imaging/pixel_limit.cpp"
#include "fuzz_check.h"

namespace {

void check_dimensions(std::uint64_t width, std::uint64_t height) {
  const auto refusal = yarvo::imaging::pixel_limit_refusal(width, height);
  const unsigned __int128 pixels = static_cast<unsigned __int128>(width) * height;
  const bool over = width == 0 || height == 0 || pixels > yarvo::imaging::pixel_limit();
  check(refusal.has_value() == over);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yarvo::imaging::ensure_vips();
  vips_concurrency_set(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  yarvo::imaging::set_pixel_limit(std::uint64_t{1} << (data[0] % 41));
  ++data;
  --size;
  // The check itself, on dimensions taken straight from the bytes.
  if (size >= 16) {
    std::uint64_t w = 0, h = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | data[i], h = (h << 8) | data[8 + i];
    check_dimensions(w, h);
  }
  // The header as the library reads it: the loader is chosen by content, only the header is read.
  try {
    vips::VImage image = vips::VImage::new_from_buffer(data, size, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    check(image.width() > 0 && image.height() > 0);
    check_dimensions(static_cast<std::uint64_t>(image.width()), static_cast<std::uint64_t>(image.height()));
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  return 0;
}

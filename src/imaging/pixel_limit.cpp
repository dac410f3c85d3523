/*
 * Holds one process-wide pixel limit in an atomic and judges image sizes against it. Relaxed order
 * is enough because no other data is published along with the number.
 */
#include "imaging/pixel_limit.h"

#include <atomic>

namespace yarvo::imaging {
namespace {

std::atomic<std::uint64_t>& limit() {
  static std::atomic<std::uint64_t> value{kDefaultPixelLimit};
  return value;
}

}  // namespace

std::uint64_t pixel_limit() { return limit().load(std::memory_order_relaxed); }

void set_pixel_limit(std::uint64_t pixels) {
  limit().store(pixels == 0 ? kDefaultPixelLimit : pixels, std::memory_order_relaxed);
}

std::optional<std::string> pixel_limit_refusal(std::uint64_t width, std::uint64_t height) {
  // Refusing zero sides first also keeps the division below from dividing by zero.
  if (width == 0 || height == 0) return std::string("the image has no pixels");
  // Read once, so the comparison and the message agree even if another thread changes the limit
  // meanwhile.
  const std::uint64_t most = pixel_limit();
  // Compared without the product, which could wrap for sides near 2^32.
  if (width > most || height > most / width)
    return "the image is too large: " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels is more than the limit of " + std::to_string(most) + " pixels";
  return std::nullopt;
}

}  // namespace yarvo::imaging

// The base64 decoder on arbitrary text: it never reads outside the input, and the bytes it
// accepts encode to a text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Compiled into the target itself, so that it is instrumented along with it.
#include "../../src/files/base64.cpp"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = yarvo::base64_decode(text)) {
    const std::string again = yarvo::base64_encode(*bytes);
    check(again.size() % 4 == 0 && again.size() / 4 * 3 >= bytes->size());
    const auto back = yarvo::base64_decode(again);
    check(back && *back == *bytes);
  }
  return 0;
}

// Our QOI and Farbfeld decoders on arbitrary bytes: they refuse or decode, never read outside
// the input.
#include <cstddef>
#include <cstdint>

#include "platform/vips_runtime.h"
// Compiled into the target itself, so that the decoders are instrumented along with it (the
// library's copy of this file is then not linked in).
#include "../../src/imaging/simple_codecs.cpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yarvo::imaging::ensure_vips();
  for (auto decode : {yarvo::imaging::decode_qoi, yarvo::imaging::decode_farbfeld}) {
    yarvo::imaging::Decoded decoded = decode(data, size);
    if (decoded.image) {
      std::size_t bytes = 0;
      g_free(decoded.image->write_to_memory(&bytes));
    }
  }
  return 0;
}

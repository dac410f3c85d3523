// Fuzzes the decoding of the file URLs of open-documents requests and the lossy UTF-8
// conversion of names read from the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "shell/file_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string decoded = yarvo::percent_decode(text);
  if (decoded.size() > text.size()) std::abort();  // decoding never lengthens
  if (text.find('%') == std::string::npos && decoded != text) std::abort();

  if (auto path = yarvo::file_url_path(text)) {
    if (text.rfind("file://", 0) != 0 || !yarvo::is_valid_utf8(*path)) std::abort();
  }

  const std::string lossy = yarvo::utf8_lossy(text);
  if (!yarvo::is_valid_utf8(lossy)) std::abort();
  if (yarvo::is_valid_utf8(text) != (lossy == text)) std::abort();
  return 0;
}

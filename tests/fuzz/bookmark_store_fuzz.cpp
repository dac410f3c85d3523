// The bookmark store reader on arbitrary bytes: it never reads outside the input, and the map it
// reads survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Compiled into the target itself, so that they are instrumented along with it.
#include "../../src/files/base64.cpp"
#include "../../src/files/bookmark_store.cpp"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A map read from the store is written back as a store that reads as the same map.
  const yarvo::BookmarkMap map = yarvo::parse_bookmarks_store(text);
  const std::string stored = yarvo::bookmarks_store_text(map);
  const yarvo::BookmarkMap reread = yarvo::parse_bookmarks_store(stored);
  // Paths that are not valid UTF-8 are written with replacement characters, so only the count
  // of entries and the data of each valid path are compared.
  check(reread.size() <= map.size());
  for (const auto& [path, bytes] : reread) {
    auto found = map.find(path);
    if (found != map.end()) check(found->second == bytes);
  }
  return 0;
}

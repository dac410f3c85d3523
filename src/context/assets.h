// The embedded page files, looked up by request path. The table itself is generated at build
// time (see tools/embed_assets.cpp) and linked only into the program and the tests of the page
// table, so that nothing else needs the page build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

// One embedded page file: brotli-compressed bytes, served decompressed.
struct Asset {
  std::string_view path;          // absolute request path, e.g. "/index.html"
  std::string_view content_type;  // by extension
  const unsigned char* data;      // compressed bytes
  std::size_t size;               // compressed size
  std::size_t served_size;        // size once decompressed
};

const Asset* find_asset(std::string_view path);
const std::vector<const Asset*>& all_assets();
std::string_view script_hash();  // "'sha256-...'" of the page's script
// Decompresses an asset; throws std::runtime_error when the stored bytes are damaged.
std::string decompress_asset(const Asset& asset);
std::string_view content_type_for(std::string_view path);

}  // namespace yarvo

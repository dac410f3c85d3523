// The generated table of embedded page files (written at build time by tools/embed_assets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/assets.h"

namespace yarvo::generated {
extern const Asset kAssets[];
extern const std::size_t kAssetCount;
extern const int kSlots[];  // open-addressing slots: index into kAssets, or -1
extern const std::size_t kSlotCount;
extern const char kScriptHash[];
}  // namespace yarvo::generated

namespace yarvo {
// The table's hash of a request path (FNV-1a, 32 bits).
inline std::uint32_t asset_key_hash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) { h ^= c; h *= 16777619u; }
  return h;
}
}  // namespace yarvo

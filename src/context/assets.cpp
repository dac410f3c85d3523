/*
 * Finds embedded page files by request path and decompresses each at most once successfully,
 * keeping the text for the rest of the run. A background thread can fill the cache ahead of
 * requests; both go through the same per-file slot, so whichever comes first does the work and the
 * other waits for it or reuses the text.
 */
#include <brotli/decode.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "context/assets_table.h"

namespace yarvo {

const Asset* find_asset(std::string_view path) {
  using namespace generated;
  // The mask keeps the index within the table provided the slot count is a power of two. Comparing
  // the path afterwards rejects a different path that hashes to the same slot.
  int slot = kSlots[asset_key_hash(path) & (kSlotCount - 1)];
  if (slot < 0 || kAssets[slot].path != path) return nullptr;
  return &kAssets[slot];
}

// The tables below are never destroyed: the background decompression thread may still be
// reading or filling them while the process exits.
const std::vector<const Asset*>& all_assets() {
  static const auto* list = [] {
    auto* v = new std::vector<const Asset*>;
    for (std::size_t i = 0; i < generated::kAssetCount; ++i) v->push_back(&generated::kAssets[i]);
    return v;
  }();
  return *list;
}

std::string_view script_hash() { return generated::kScriptHash; }

std::string decompress_asset(const Asset& asset) {
  std::string out(asset.served_size, '\0');
  std::size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  // The decoder overwrites out_size with the number of bytes written, so a stream that decodes
  // properly but comes out shorter than recorded is refused too.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.served_size)
    throw std::runtime_error("damaged embedded file: " + std::string(asset.path));
  return out;
}

namespace {

struct Served {
  std::once_flag once;
  std::atomic<bool> ready{false};
  std::string text;
};

Served& served_slot(const Asset& asset) {
  static Served* const slots = new Served[generated::kAssetCount];
  // The slot number is the asset's position in the generated table, so the reference must be to an
  // element of that table, never to a copy.
  return slots[static_cast<std::size_t>(&asset - generated::kAssets)];
}

}  // namespace

const std::string& served_asset(const Asset& asset) {
  Served& slot = served_slot(asset);
  // If decompression throws, the once flag stays unset and the next call tries again. The ready
  // flag is set only after the text is complete; its release store pairs with the acquire load in
  // asset_ready.
  std::call_once(slot.once, [&] {
    slot.text = decompress_asset(asset);
    slot.ready.store(true, std::memory_order_release);
  });
  return slot.text;
}

bool asset_ready(const Asset& asset) {
  return served_slot(asset).ready.load(std::memory_order_acquire);
}

void prepare_assets_in_background() {
  try {
    std::thread([] {
      for (const Asset* asset : all_assets()) {
        try {
          served_asset(*asset);
        } catch (const std::exception&) {
          // A damaged file is reported when it is requested.
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: each file is decompressed when it is first requested.
  }
}

std::string_view content_type_for(std::string_view path) {
  if (const Asset* a = find_asset(path)) return a->content_type;
  return "application/octet-stream";
}

}  // namespace yarvo

/*
 * Translates the bookmark map to and from its JSON text without touching the disk. The writer lays
 * out the object by hand but leaves quoting to the JSON library.
 */
#include "files/bookmark_store.h"

#include <nlohmann/json.hpp>

#include "files/base64.h"

namespace yarvo {
namespace {

std::string json_text(const std::string& text) {
  // With the replace handler, a path that is not valid UTF-8 is written with U+FFFD in place of
  // the bad bytes; the default handler would throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

BookmarkMap parse_bookmarks_store(std::string_view text) {
  // The parser refuses ill-formed UTF-8, anything but an object, and anything after it.
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  BookmarkMap map;
  for (const auto& [key, value] : parsed.items()) {
    // A value of the wrong type discards the whole map, including entries already read.
    if (!value.is_string()) return {};
    if (auto bytes = base64_decode(value.get_ref<const std::string&>())) map[key] = std::move(*bytes);
  }
  return map;
}

std::string bookmarks_store_text(const BookmarkMap& bookmarks) {
  if (bookmarks.empty()) return "{}";
  std::string text = "{\n";
  std::size_t left = bookmarks.size();
  for (const auto& [path, data] : bookmarks) {
    text += "  " + json_text(path) + ": " + json_text(base64_encode(data));
    text += --left > 0 ? ",\n" : "\n";
  }
  return text + "}";
}

}  // namespace yarvo

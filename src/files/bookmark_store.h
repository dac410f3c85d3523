// The text of the bookmark store bookmarks.json: one JSON object mapping each folder's path to
// its bookmark data in base64. Plain functions over text, so that the reader can be fuzzed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

using BookmarkMap = std::map<std::string, std::vector<std::uint8_t>>;

// The map that the store's text holds; empty when the text is malformed (not well-formed
// UTF-8 JSON, not an object, or a value that is not a text). An entry whose value is not base64
// is left out.
BookmarkMap parse_bookmarks_store(std::string_view text);

// The store's text for `bookmarks`: "{}" when empty, else one entry a line, two spaces in.
std::string bookmarks_store_text(const BookmarkMap& bookmarks);

}  // namespace yarvo

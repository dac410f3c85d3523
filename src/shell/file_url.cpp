/*
 * Recognises a file URL by its exact prefix, decodes the remainder and gives the bytes back only
 * when they form valid UTF-8.
 */
#include "shell/file_url.h"

#include "base/utf8.h"

namespace yarvo {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In "%41" the test 0 + 2 < 3 holds; in "%4" it fails, so the text is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  std::string path = percent_decode(url.substr(kScheme.size()));
  // Checked after decoding, since an escape such as "%FF" can yield a byte that UTF-8 forbids.
  if (!is_valid_utf8(path)) return std::nullopt;
  return path;
}

}  // namespace yarvo

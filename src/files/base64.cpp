/*
 * Converts between bytes and base64 text, three bytes to four characters at a time, with a shorter
 * last group handled apart. The decoder removes padding before grouping, so it tells the length of
 * the last group from the characters left, not from the "=" signs.
 */
#include "files/base64.h"

namespace yarvo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += kAlphabet[b2 & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // A missing second byte counts as zero bits. The single byte 77 gives indexes 19 and 16, hence
    // "TQ==".
    const unsigned b0 = bytes[i], b1 = left == 2 ? bytes[i + 1] : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += left == 2 ? kAlphabet[(b1 & 15) << 2] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (c != '=') chars += c;
  std::vector<std::uint8_t> out;
  out.reserve(chars.size() / 4 * 3 + 2);
  for (std::size_t start = 0; start < chars.size(); start += 4) {
    const std::size_t count = std::min<std::size_t>(4, chars.size() - start);
    if (count == 1) break;  // a lone last character carries no whole byte
    int v[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < count; ++k) {
      v[k] = value_of(chars[start + k]);
      if (v[k] < 0) return std::nullopt;
    }
    // A group of n characters yields n - 1 bytes: "TQ" has values 19 and 16, and 19 << 2 | 16 >> 4
    // gives back 77.
    out.push_back(static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)));
    if (count >= 3) out.push_back(static_cast<std::uint8_t>(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (count == 4) out.push_back(static_cast<std::uint8_t>(((v[2] & 3) << 6) | v[3]));
  }
  return out;
}

}  // namespace yarvo

// Base64 with the standard alphabet and "=" padding, no line breaks. The decoder is lenient: "="
// may stand anywhere, a lone last character is ignored, and left-over bits are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

std::string base64_encode(const std::vector<std::uint8_t>& bytes);
// None when a character outside the alphabet (other than "=") occurs.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace yarvo

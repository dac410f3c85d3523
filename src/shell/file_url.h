// Turning the file URLs of an open-documents request into paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yarvo {

// Decodes every "%" followed by two hexadecimal digits (either case) into that byte, once; a "%"
// without two digits after it stays as it is, and "+" stays "+".
std::string percent_decode(std::string_view text);

// The path of a URL beginning with "file://" (exactly, lower case), percent-decoded; nullopt for
// any other URL or when the decoded bytes are not valid UTF-8.
std::optional<std::string> file_url_path(std::string_view url);

}  // namespace yarvo

// The quoted form of a text in diagnostic lines: in double quotes, a double quote or backslash
// preceded by a backslash, control characters written as backslash escapes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

std::string quote_text(std::string_view text);

// A list of texts in the quoted form: ["a", "b \"c\""].
std::string quote_args(const std::vector<std::string>& args);

}  // namespace yarvo

// The quoted form of a text in diagnostic lines: in double quotes, a double quote or backslash
// preceded by a backslash, control characters written as backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace yarvo {

std::string quote_text(std::string_view text);

}  // namespace yarvo

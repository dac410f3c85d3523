// UTF-8 checks and the lossy conversion used for names read from the disk.
#pragma once

#include <string>
#include <string_view>

namespace yarvo {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace yarvo

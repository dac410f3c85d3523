// The system error text: the system's description of an error number, then " (os error N)".
#pragma once

#include <string>

namespace yarvo {

std::string os_error_text(int error_number);

// The fixed sentence for a path holding a NUL character, found before the system is called.
inline constexpr const char* kNulInPathText = "file name contained an unexpected NUL byte";

}  // namespace yarvo

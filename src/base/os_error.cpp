#include "base/os_error.h"

#include <cstring>

namespace yarvo {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r gives back a pointer that may or may not be `buffer`.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  std::string out = text;
  out += " (os error ";
  out += std::to_string(error_number);
  out += ')';
  return out;
}

}  // namespace yarvo

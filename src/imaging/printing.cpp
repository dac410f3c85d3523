#include "imaging/printing.h"

#include <sys/stat.h>

#include "files/file_copy.h"
#include "platform/print.h"

namespace yarvo {

OperationResult print_image(const std::string& path) {
  struct stat st;
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0)
    return OperationResult::fail("File not found: " + path);
  platform::queue_print({path, std::nullopt, std::nullopt});
  return OperationResult::ok();
}

}  // namespace yarvo

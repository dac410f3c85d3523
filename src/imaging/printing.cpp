#include "imaging/printing.h"

#include <sys/stat.h>

#include "files/file_copy.h"
#include "platform/print.h"

namespace yarvo {

OperationResult print_image(const std::string& path) {
  struct stat st;
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0)
    return OperationResult::fail("File not found: " + path);
  // The print job opens the file on the main thread: a pipe or a device would hold it there. A
  // folder is queued and prints nothing.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return OperationResult::fail(kNotRegularFileText);
  platform::queue_print({path, std::nullopt, std::nullopt});
  return OperationResult::ok();
}

}  // namespace yarvo

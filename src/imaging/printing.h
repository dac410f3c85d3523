// Printing the current image.
#pragma once

#include <string>

#include "base/records.h"

namespace yarvo {

// Answers at once: "File not found: " + path when the path cannot be examined, else success with
// the printing queued on the main loop (its outcome is not reported).
OperationResult print_image(const std::string& path);

}  // namespace yarvo

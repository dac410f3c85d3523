// Metadata commands: remove all metadata of an image, or set and remove a few EXIF fields, without
// touching the encoded image data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/records.h"

namespace yarvo {

RotateResult strip_exif(const std::string& path);

// `changes`: "Make", "Model", "ImageDescription", "DateTimeOriginal" set their tag to the text or
// remove it (null); "GPS" mapped to null removes the position; any other key is ignored.
RotateResult edit_exif(const std::string& path,
                       const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

// Tests only: called with the path of the rewritten copy once its metadata is written and before
// it is compared with the file (empty: nothing is called).
void set_after_metadata_write_hook_for_tests(std::function<void(const std::string&)> hook);

}  // namespace yarvo

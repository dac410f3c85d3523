// Copying one file: its content (a clone where the volume can), times, extended attributes and
// permission bits. The source must be a regular file or a link to one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/file_system.h"

namespace yarvo {

// Copies `source` to `dest`, replacing a file already there. The copy is written to a temporary
// file beside `dest` and renamed over it, so a copy that fails leaves `dest` as it was (when `dest`
// is a link, the file it points to is replaced). Answers the error text, or none on success.
std::optional<std::string> copy_file_replacing(const std::string& source, const std::string& dest);

// Copies `source` to the new file `dest`, never replacing anything: when the name exists already
// the answer is `name_taken` and nothing was written. A copy that fails removes what it created.
struct ExclusiveCopy {
  bool done = false;
  bool name_taken = false;
  std::string error;  // when neither done nor name_taken
};
ExclusiveCopy copy_file_exclusive(const std::string& source, const std::string& dest);

// A copy of `source` in a new temporary file beside it, with the same content, times and bits.
// The caller puts it in place with rename() or removes it. `error` is the error number, or -1 when
// the source is not a regular file.
struct TempCopy {
  std::optional<std::string> path;
  int error = 0;
};
TempCopy copy_to_temp_beside(const std::string& source);

}  // namespace yarvo

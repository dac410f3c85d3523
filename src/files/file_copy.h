// Copying one file: its content (a clone where the volume can), times, extended attributes and
// permission bits. The source must be a regular file or a link to one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/file_system.h"

namespace yarvo {

// Copies `source` to `dest`, replacing a file already there. The copy is written to a temporary
// file beside `dest`, flushed and renamed over it, so a copy that fails leaves `dest` as it was
// (when `dest` is a link, the file it points to is replaced). The file is never written where
// it lies: when no temporary file can be made beside it, the copy fails. `dest` is fixed when
// the copy starts; one replaced meanwhile fails the copy. Answers the error text, or none.
std::optional<std::string> copy_file_replacing(const std::string& source, const std::string& dest);

// Copies `source` to the new file `dest`, never replacing anything: when the name exists already
// the answer is `name_taken` and nothing was written. A copy that fails removes what it created.
struct ExclusiveCopy {
  bool done = false;
  bool name_taken = false;
  std::string error;  // when neither done nor name_taken
};
ExclusiveCopy copy_file_exclusive(const std::string& source, const std::string& dest);

// Fills `temp`, a new temporary file beside `target`, with a copy of the source's content, times,
// extended attributes and bits, read from its descriptor. The caller puts it in place with
// `temp.replace(target)`, or lets it remove itself. Answers 0 or the error number.
int copy_into_temp(const SourceFile& source, const WriteTarget& target, TempBeside& temp);

}  // namespace yarvo

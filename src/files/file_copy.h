// Copying one file: its content (a clone where the volume can), times, extended attributes and
// permission bits. The source must be a regular file or a link to one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/fd.h"

namespace yarvo {

// The fixed sentence for a source that is neither a regular file nor a link to one.
inline constexpr const char* kNotRegularFileText = "the source is not a regular file";

// A file opened for reading as a source: the path is examined first, so that a pipe or a device
// is refused before it is opened, and the descriptor is opened without blocking and examined
// again, so that whatever was swapped in between is refused too. A link to a regular file is
// followed. `error` is the system's error text, kNulInPathText, or kNotRegularFileText (with
// `is_directory` set when the path names a folder; `error_number` is then 0, else the system's
// error number); otherwise `fd` reads the file that `st` describes, in blocking mode.
struct SourceFile {
  Fd fd;
  struct stat st {};
  std::optional<std::string> error;
  int error_number = 0;
  bool is_directory = false;
};
SourceFile open_source_file(const std::string& path);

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

// A new, empty file beside `target` (same folder, a name that starts with "." + the target's name
// and keeps its extension), created exclusively with `mode` less the file-creation mask.
struct TempFile {
  int fd = -1;
  std::string path;
};
// Answers the file, or the error number of the failed creation.
struct TempFileResult {
  std::optional<TempFile> file;
  int error = 0;
};
TempFileResult create_temp_beside(const std::string& target, mode_t mode);

// A copy of `source` in a new temporary file beside it, with the same content, times and bits.
// The caller puts it in place with rename() or removes it. `error` is the error number, or -1 when
// the source is not a regular file.
struct TempCopy {
  std::optional<std::string> path;
  int error = 0;
};
TempCopy copy_to_temp_beside(const std::string& source);
// The same from a source opened already, into a temporary file beside `target`.
TempCopy copy_to_temp_beside(const SourceFile& source, const std::string& target);

// Creates `folder` with every missing parent (bits 0777 less the file-creation mask); answers 0
// or the error number. An empty text or an existing folder is fine.
int create_folders(const std::string& folder);

// Everything before the last component of `path` ("" when there is none).
std::string folder_part(const std::string& path);

// True when a path holds a NUL character, which no system call can take.
inline bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// True when `path` names a folder or a link to one.
bool is_directory(const std::string& path);

// Replaces the whole content of `path` with `content` through a temporary file beside it (new
// files get the bits 0666 less the file-creation mask): a failed write leaves the old file as it
// was. Answers 0 or the error number.
int replace_file_content(const std::string& path, const std::string& content);

// Writes all of `data` to `fd`; answers 0 or the error number.
int write_all(int fd, const void* data, std::size_t size);

}  // namespace yarvo

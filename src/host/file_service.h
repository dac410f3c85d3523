// The file service's operations as plain functions: whole-file read and write, existence test,
// folder creation and removal. The permission check has already decided that the path may be
// used; these only do the work and describe a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bridge_types.h"

namespace yarvo::host {

// The largest file the whole-file read answers: the bytes travel to the page in one answer.
inline constexpr std::uint64_t kReadFileLimit = 512ull * 1024 * 1024;

// Each answers nullopt on success, else the failure text: what failed, the path, then the
// system error text. The read takes only a regular file (or a link to one) of at most
// `kReadFileLimit` bytes; a pipe or a device is refused without being opened for reading.
std::optional<std::string> read_whole_file(const std::string& path, Bytes& out);

// Writes through a temporary file in the same folder, flushed and then renamed over `path`, so
// that `path` holds either its old content or the whole new one, never a part. A file that is
// replaced keeps its permission bits.
std::optional<std::string> write_whole_file(const std::string& path, const Bytes& data);

// True when the path names something, following symbolic links; false on any failure.
bool path_exists(const std::string& path);

struct FileStat {
  std::uint64_t size = 0;
  double mtime_ms = 0;  // last modification, milliseconds since 1970 with the fraction
};

// Size and modification time, following symbolic links.
std::optional<std::string> stat_path(const std::string& path, FileStat& out);

// Creates a folder; `recursive` creates its missing parents too and accepts an existing folder.
std::optional<std::string> make_folder(const std::string& path, bool recursive);

// Removes a file, a symbolic link or an empty folder; `recursive` also removes a folder with
// everything in it (never following links out of it).
std::optional<std::string> remove_path(const std::string& path, bool recursive);

}  // namespace yarvo::host

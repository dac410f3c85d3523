// The page's view of the file system: folder listing, whole-file reads, sizes, the hidden flag
// and existence tests. Nothing here writes, keeps state or takes a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bridge_types.h"
#include "base/records.h"

namespace yarvo {

struct DirListing {
  std::vector<DirEntryInfo> entries;  // in the order the system lists the folder
  std::optional<std::string> error;   // the system error text when the folder cannot be opened
};
DirListing read_directory(const std::string& path);

struct FileContent {
  Bytes bytes;
  std::optional<std::string> error;  // the system error text when the file cannot be read
};
FileContent read_file_bytes(const std::string& path);

// Path -> size in bytes (links followed), for each path that can be examined, each path once.
std::vector<std::pair<std::string, std::uint64_t>> get_file_sizes(
    const std::vector<std::string>& paths);

bool is_hidden_internal(const std::string& path);
bool is_hidden(const std::string& path);
// The hidden ones among `paths`, in input order (a path given twice is answered twice).
std::vector<std::string> get_hidden_paths(const std::vector<std::string>& paths);

// Whether the path can be reached (links followed).
bool file_exists(const std::string& path);

}  // namespace yarvo

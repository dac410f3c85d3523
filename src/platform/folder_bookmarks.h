// Folder bookmarks: a small record that finds a folder again in a later run. The record holds the
// folder's absolute path and its identity (device and inode number). Access needs no grant on
// Linux: starting it only tells whether the folder can be read, and stopping it does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yarvo::platform {

struct ResolvedBookmark {
  std::string path;
  bool stale = false;  // the path now names another file or folder than the one bookmarked
};

// The bookmark data of the item at `path` (at least one byte), or none when it cannot be examined.
std::optional<std::vector<std::uint8_t>> create_bookmark(const std::string& path);
// The bookmarked path when something is still there, or none (unreadable data, nothing there).
std::optional<ResolvedBookmark> resolve_bookmark(const std::vector<std::uint8_t>& data);
// Whether the folder (or file) at `path` can be read.
bool start_accessing(const std::string& path);
void stop_accessing(const std::string& path);

}  // namespace yarvo::platform

// Folder bookmarks: the folders the user picked, kept across runs in the store bookmarks.json,
// and the folders opened from them in this run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/records.h"
#include "files/bookmark_store.h"

namespace yarvo {

bool has_bookmark(const std::string& path);
OperationResult save_bookmark(const std::string& path);
OperationResult remove_bookmark(const std::string& path);
OperationResult restore_bookmarks();
std::vector<std::string> get_bookmarked_paths();

// $XDG_DATA_HOME (else $HOME/.local/share) + "/com.yarvo.viewer/bookmarks.json"; none without a
// home folder. Read from the environment on every call.
std::optional<std::string> get_bookmarks_path();
// The stored map; empty when the store is missing, unreadable or malformed.
BookmarkMap load_bookmarks_from_disk();
// Writes the whole map; failures are dropped.
void save_bookmarks_to_disk(const BookmarkMap& bookmarks);

// Tests only: forget the loaded map and the opened folders, as at the start of a run.
void reset_bookmarks_for_tests();

}  // namespace yarvo

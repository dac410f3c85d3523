/*
 * Remembers folders the user has granted access to, and reopens that access in a later run. Two
 * shared states serve this: the stored map, read from disk at its first use and written back whole
 * after a change, and the list of folders opened in this run. Each has its own mutex, and
 * functions that need both take the map's first, which prevents a deadlock between them.
 */
#include "files/bookmarks.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/debug_log.h"
#include "files/bookmark_store.h"
#include "files/file_copy.h"
#include "platform/folder_bookmarks.h"

namespace yarvo {
namespace {

// BOOKMARKS: the stored map, loaded at its first use in a run. When both locks are needed, this
// one is taken first and released last.
struct Bookmarks {
  std::mutex mutex;
  // No value means not loaded yet, which differs from a loaded but empty map; without the
  // difference an empty store would be read again at each use.
  std::optional<BookmarkMap> map;
};
Bookmarks& bookmarks() {
  static Bookmarks state;
  return state;
}

// ACTIVE_RESOURCES: the folders opened in this run, in order, possibly more than once.
struct ActiveResources {
  std::mutex mutex;
  std::vector<std::string> paths;
};
ActiveResources& active_resources() {
  static ActiveResources state;
  return state;
}

// Loads the map if this run has not yet; the caller holds the BOOKMARKS lock.
BookmarkMap& loaded(Bookmarks& state) {
  // The disk is read once per run, so changes made to the file by others afterwards are not
  // noticed, and the next save overwrites them.
  if (!state.map) state.map = load_bookmarks_from_disk();
  return *state.map;
}

std::optional<std::string> home_folder() {
  // An empty HOME counts as unset, and the user's entry in the password database is asked instead.
  // The reentrant call keeps its strings in the buffer, so the folder is copied out before
  // returning.
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}


}  // namespace

std::optional<std::string> get_bookmarks_path() {
  std::string data_home;
  // An empty XDG_DATA_HOME is treated as unset, leading to ~/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data_home = xdg;
  } else {
    std::optional<std::string> home = home_folder();
    if (!home) return std::nullopt;
    data_home = *home + "/.local/share";
  }
  return data_home + "/com.yarvo.viewer/bookmarks.json";
}

BookmarkMap load_bookmarks_from_disk() {
  const std::optional<std::string> path = get_bookmarks_path();
  struct stat st;
  // c_str() would end at an embedded NUL and name another file, so such a path is refused first. A
  // missing store is the normal state of a first run and gives an empty map.
  if (!path || has_nul(*path) || ::stat(path->c_str(), &st) != 0) return {};
  std::string text;
  // Only a regular file: a pipe put in the store's place would hold the start-up.
  if (read_whole_file(*path, text, FileKinds::RegularOnly) != 0) return {};
  return parse_bookmarks_store(text);
}



void save_bookmarks_to_disk(const BookmarkMap& bookmarks) {
  const std::optional<std::string> path = get_bookmarks_path();
  if (!path || has_nul(*path)) return;
  // The folder must exist before the file can be written into it, which it may not on the first
  // save.
  create_folders(folder_part(*path));
  // A new file replaces the store whole, so a failed write keeps every earlier entry.
  replace_file_content(*path, bookmarks_store_text(bookmarks));
}

// Tells whether the folder is in the stored map, not whether access to it is open in this run.
bool has_bookmark(const std::string& path) {
  Bookmarks& state = bookmarks();
  std::lock_guard lock(state.mutex);
  return loaded(state).count(path) > 0;
}

OperationResult save_bookmark(const std::string& path) {
  // The platform call runs before the lock is taken, so other users of the map do not wait for it.
  // On failure nothing has changed, and an earlier bookmark for the path stays.
  std::optional<std::vector<std::uint8_t>> data = platform::create_bookmark(path);
  if (!data || data->empty()) return OperationResult::fail("Failed to create bookmark");
  Bookmarks& state = bookmarks();
  std::lock_guard lock(state.mutex);
  BookmarkMap& map = loaded(state);
  map[path] = std::move(*data);
  save_bookmarks_to_disk(map);
  return OperationResult::ok();
}

// Removing an unknown path is not an error: the erase does nothing and the result is still ok. The
// map's lock is held to the end, so a restore cannot run between the erase and the closing of
// access.
OperationResult remove_bookmark(const std::string& path) {
  Bookmarks& state = bookmarks();
  std::lock_guard lock(state.mutex);
  BookmarkMap& map = loaded(state);
  map.erase(path);
  save_bookmarks_to_disk(map);
  ActiveResources& active = active_resources();
  std::lock_guard active_lock(active.mutex);
  auto found = std::find(active.paths.begin(), active.paths.end(), path);
  if (found != active.paths.end()) {
    platform::stop_accessing(path);
    active.paths.erase(found);
  }
  return OperationResult::ok();
}

OperationResult restore_bookmarks() {
  debug_log("[Yarvo] restore_bookmarks called");
  Bookmarks& state = bookmarks();
  std::lock_guard lock(state.mutex);
  // Both locks stay held for the whole loop, so the map cannot change under the iteration and no
  // reader sees a half-built list.
  const BookmarkMap& map = loaded(state);
  ActiveResources& active = active_resources();
  std::lock_guard active_lock(active.mutex);

  std::int32_t restored = 0;
  std::vector<std::string> messages;
  debug_log("[Yarvo] Found " + std::to_string(map.size()) + " bookmarks to restore");
  for (const auto& [stored, data] : map) {
    debug_log("[Yarvo] Trying to restore: " + stored + " (data len: " + std::to_string(data.size()) +
              ")");
    const std::optional<platform::ResolvedBookmark> resolved = platform::resolve_bookmark(data);
    if (!resolved) {
      messages.push_back("Failed to resolve bookmark: " + stored);
      debug_log("[Yarvo] ERROR: " + messages.back());
      continue;
    }
    if (!platform::start_accessing(resolved->path)) {
      messages.push_back("Failed to start access: " + stored);
      debug_log("[Yarvo] ERROR: " + messages.back());
      continue;
    }
    active.paths.push_back(resolved->path);
    // A moved folder is listed under both names, so either can be looked up: stored "/a" resolving
    // to "/b" adds "/b", then "/a" if it is not there yet.
    if (resolved->path != stored &&
        std::find(active.paths.begin(), active.paths.end(), stored) == active.paths.end())
      active.paths.push_back(stored);
    ++restored;
    debug_log("[Yarvo] SUCCESS: Restored bookmark access: " + stored + " -> " + resolved->path +
              " (stale: " + (resolved->stale ? "true" : "false") + ")");
  }
  debug_log("[Yarvo] restore_bookmarks completed: " + std::to_string(restored) + " restored, " +
            std::to_string(messages.size()) + " errors");

  if (messages.empty()) return OperationResult::ok();
  std::string joined;
  for (std::size_t i = 0; i < messages.size(); ++i) joined += (i ? ", " : "") + messages[i];
  // A partial success still counts: with three bookmarks and one failure the first field is true
  // and the text names the failure. It is false only when none was restored.
  return {restored > 0, std::move(joined)};
}

std::vector<std::string> get_bookmarked_paths() {
  ActiveResources& active = active_resources();
  std::lock_guard lock(active.mutex);
  // Returns a copy made under the lock, so the caller can use it freely while the list changes.
  return active.paths;
}

void reset_bookmarks_for_tests() {
  Bookmarks& state = bookmarks();
  std::lock_guard lock(state.mutex);
  // Dropping the map, rather than emptying it, makes the next use read the disk again. The list is
  // only cleared; no platform access is closed here.
  state.map.reset();
  ActiveResources& active = active_resources();
  std::lock_guard active_lock(active.mutex);
  active.paths.clear();
}

}  // namespace yarvo

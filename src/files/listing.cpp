/*
 * Answers questions about paths by asking the system anew on each call. A path with an embedded
 * NUL is turned away first, since c_str() would cut it short and name something else. Listing and
 * reading report an error text, while the size, hidden and existence queries treat a path that
 * cannot be examined as absent. Those queries follow links; the listing describes the links
 * themselves.
 */
#include "files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string_view>

#include "base/fd.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "files/file_copy.h"
#include "platform/hidden_flag.h"

namespace yarvo {
namespace {

// Examines a path, following links.
bool examine(const std::string& path, struct stat& st) {
  // `st` is filled only when the answer is true. A dangling link answers false.
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

DirListing read_directory(const std::string& path) {
  DirListing listing;
  if (has_nul(path)) {
    listing.error = kNulInPathText;
    return listing;
  }
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    listing.error = os_error_text(errno);
    return listing;
  }
  // Borrowed from the stream: closedir closes it too, so it must not be closed separately.
  const int dir_fd = ::dirfd(dir.get());
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;  // the end, or a read error: what was listed so far is answered
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems leave the type out of the entry. Not following links here matches what
    // d_type reports, so a link to a folder is listed as neither file nor folder either way.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    listing.entries.push_back({utf8_lossy(raw), type == DT_REG, type == DT_DIR});
  }
  return listing;
}

FileContent read_file_bytes(const std::string& path) {
  FileContent content;
  if (has_nul(path)) {
    content.error = kNulInPathText;
    return content;
  }
  const int error = read_whole_file(path, content.bytes, FileKinds::RegularOnly);
  // This code has its own text and must be tested before the rest go to os_error_text.
  if (error == kNotRegularFile) content.error = kNotRegularFileText;
  else if (error) content.error = os_error_text(error);
  return content;
}

std::vector<std::pair<std::string, std::uint64_t>> get_file_sizes(
    const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::uint64_t>> sizes;
  // The views point into `paths`, which outlives the set.
  std::set<std::string_view> seen;
  for (const std::string& path : paths) {
    struct stat st;
    // Duplicates are compared as text: "a", "a", "./a" gives two entries, "a" and "./a", in input
    // order.
    if (!examine(path, st) || !seen.insert(path).second) continue;
    sizes.emplace_back(path, static_cast<std::uint64_t>(st.st_size));
  }
  return sizes;
}

namespace {
// A path that cannot be examined counts as not hidden, and the flag is not looked up. A null cache
// serves single queries.
bool is_hidden_with(const std::string& path, HiddenListCache* cache) {
  struct stat st;
  return examine(path, st) && has_hidden_flag(path, cache);
}
}  // namespace

bool is_hidden_internal(const std::string& path) { return is_hidden_with(path, nullptr); }

bool is_hidden(const std::string& path) { return is_hidden_internal(path); }

std::vector<std::string> get_hidden_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> hidden;
  HiddenListCache cache;  // one reading of each folder's list for the whole request
  for (const std::string& path : paths)
    if (is_hidden_with(path, &cache)) hidden.push_back(path);
  return hidden;
}

// True for folders and other kinds as well, not just regular files.
bool file_exists(const std::string& path) {
  struct stat st;
  return examine(path, st);
}

}  // namespace yarvo

/*
 * Backs up and restores a file by whole copies, and prunes a folder by modification time. Backup
 * and restore both go through copy_file_replacing, and a restore removes its source only after
 * that copy succeeded. Pruning takes one reference time and measures each entry against it.
 * Failures come back as a French prefix naming the step, followed by the error text.
 */
#include "files/undo_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/os_error.h"
#include "files/file_copy.h"

namespace yarvo {
namespace {

// Device and inode together identify a file, so a link and its target, or two hard links, are the
// same. False when either path cannot be examined.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

using Nanoseconds = __int128;

// The wide type keeps the product from overflowing: 2 s and 5 ns give 2000000005.
Nanoseconds to_ns(const struct timespec& t) {
  return static_cast<Nanoseconds>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

OperationResult backup_file(const std::string& source, const std::string& dest) {
  const std::string folder = folder_part(dest);
  if (has_nul(folder)) return OperationResult::fail(std::string("Erreur création dossier: ") + kNulInPathText);
  // The folders must exist before the copy, which writes its temporary file beside `dest`.
  if (int err = create_folders(folder))
    return OperationResult::fail("Erreur création dossier: " + os_error_text(err));
  if (std::optional<std::string> error = copy_file_replacing(source, dest))
    return OperationResult::fail("Erreur copie: " + *error);
  return OperationResult::ok();
}

OperationResult restore_file(const std::string& source, const std::string& dest) {
  // Copying a file onto itself and then removing the "copy" would lose it.
  const bool one_file = !has_nul(source) && !has_nul(dest) && same_file(source, dest);
  // The identity test above has to come before this copy, which puts a new file with another inode
  // at `dest`.
  if (std::optional<std::string> error = copy_file_replacing(source, dest))
    return OperationResult::fail("Erreur restauration: " + *error);
  if (!one_file) ::unlink(source.c_str());  // a copy that stays behind is harmless
  return OperationResult::ok();
}

OperationResult cleanup_undo_cache(const std::string& cacheDir, std::uint64_t maxAgeHours) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);  // one reading for every entry
  return cleanup_undo_cache_at(cacheDir, maxAgeHours, now);
}

OperationResult cleanup_undo_cache_at(const std::string& cacheDir, std::uint64_t maxAgeHours,
                                      const struct timespec& now) {
  struct stat st;  // a folder that is not there yet has nothing to prune
  if (has_nul(cacheDir) || ::stat(cacheDir.c_str(), &st) != 0) return OperationResult::ok();
  const Nanoseconds reference = to_ns(now);
  // 24 hours give 86400000000000 ns. Even the largest 64-bit hour count, about 6.6e31 ns, fits in
  // 128 bits.
  const Nanoseconds limit = static_cast<Nanoseconds>(maxAgeHours) * 3600 * 1000000000;

  std::unique_ptr<DIR, DirCloser> dir(::opendir(cacheDir.c_str()));
  if (!dir) return OperationResult::fail("Erreur lecture cache: " + os_error_text(errno));
  const int dir_fd = ::dirfd(dir.get());
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat entry_st;
    // A link is judged by its own time, and removing it leaves its target alone. An entry that
    // cannot be examined is passed over.
    if (::fstatat(dir_fd, name.c_str(), &entry_st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const Nanoseconds modified = to_ns(entry_st.st_mtim);
    // Entries dated after the reference are kept. The age test below is strict: with a limit of 1
    // hour, a file exactly 3600 s old stays and one a nanosecond older goes.
    if (modified > reference) continue;
    // Removing a folder as a file fails, so sub-folders always stay.
    if (reference - modified > limit) ::unlinkat(dir_fd, name.c_str(), 0);
  }
  // Entries that could not be removed do not turn the answer into a failure.
  return OperationResult::ok();
}

}  // namespace yarvo

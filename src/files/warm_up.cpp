#include "files/warm_up.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/file_system.h"

namespace yarvo {
namespace {

// The most of one file read ahead: a photo, not a whole film that happens to be named.
constexpr off_t kMostReadAhead = off_t{256} << 20;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Lists a folder and examines each entry, which leaves the folder's entries and their attributes
// in the caches. Links are not followed: an entry that leads to a slow or absent file system
// never holds the thread up.
void warm_folder(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return;
  const int dir_fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
  }
}

}  // namespace

void warm_up_path(const std::string& path) {
  if (path.empty() || has_nul(path)) return;
  SourceFile source = open_source_file(path);
  if (source.is_directory) {
    warm_folder(path);
    return;
  }
  if (source.error) return;
  // The reading itself is left to the system, in the background.
  ::posix_fadvise(source.fd.get(), 0, std::min<off_t>(source.st.st_size, kMostReadAhead),
                  POSIX_FADV_WILLNEED);
  source.fd.close();
  warm_folder(folder_part(path));
}

}  // namespace yarvo

#include "platform/hidden_flag.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>

namespace yarvo {
namespace {

constexpr long kMsdosMagic = 0x4d44;        // MSDOS_SUPER_MAGIC (vfat, msdos)
constexpr long kExfatMagic = 0x2011BAB0;    // EXFAT_SUPER_MAGIC

// The folder part and the name of a path, ignoring trailing slashes; no name for "/" or "".
bool split_path(const std::string& path, std::string& folder, std::string& name) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string_view trimmed = std::string_view(path).substr(0, end);
  if (trimmed.empty() || trimmed == "/") return false;
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) {
    folder = std::string(".");
    name = std::string(trimmed);
  } else {
    folder = std::string(slash == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, slash));
    name = std::string(trimmed.substr(slash + 1));
  }
  return !name.empty() && name != "." && name != "..";
}

// The names listed in a folder's ".hidden" file, one per line.
std::set<std::string> read_hidden_list(const std::string& folder) {
  std::set<std::string> names;
  std::ifstream in(folder + "/.hidden", std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) names.insert(line);
  return names;
}

bool listed_in_hidden_file(const std::string& path, HiddenListCache* cache) {
  std::string folder, name;
  if (!split_path(path, folder, name)) return false;
  if (!cache) return read_hidden_list(folder).contains(name);
  auto it = cache->find(folder);
  if (it == cache->end()) it = cache->emplace(folder, read_hidden_list(folder)).first;
  return it->second.contains(name);
}

bool has_fat_hidden_attribute(const std::string& path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  if (fs.f_type != kMsdosMagic && fs.f_type != kExfatMagic) return false;
  // Non-blocking, so that a pipe or a device never holds the caller up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  __u32 attributes = 0;
  const bool ok = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0;
  ::close(fd);
  return ok && (attributes & ATTR_HIDDEN) != 0;
}

}  // namespace

bool has_hidden_flag(const std::string& path, HiddenListCache* cache) {
  return listed_in_hidden_file(path, cache) || has_fat_hidden_attribute(path);
}

}  // namespace yarvo

#include "base/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "base/fd.h"

namespace yarvo {
namespace {

std::string random_tag() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 35);
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += kChars[pick(rng)];
  return tag;
}

template <typename Buffer>
int read_all_into(int fd, Buffer& out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.insert(out.end(), buffer, buffer + n);
  }
}

template <typename Buffer>
int read_whole_file_into(const std::string& path, Buffer& out, FileKinds kinds) {
  out.clear();
  if (has_nul(path)) return EINVAL;
  // Only regular files are wanted: opened without blocking, so that a pipe cannot hold the
  // thread at the open.
  const int nonblock = kinds == FileKinds::RegularOnly ? O_NONBLOCK : 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | nonblock));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (kinds == FileKinds::RegularOnly) {
    if (!S_ISREG(st.st_mode)) return kNotRegularFile;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  if (int err = read_all_into(fd.get(), out)) {
    out.clear();
    return err;
  }
  return 0;
}

}  // namespace

bool is_directory(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folder_part(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;  // trailing "/" belong to the last component
  if (end == 0) return "";                          // empty, or the root itself
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return "";
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  return cut == 0 ? "/" : path.substr(0, cut);
}

int create_folders(const std::string& folder) {
  if (folder.empty()) return 0;
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == ENOENT) {
    const std::string parent = folder_part(folder);
    if (!parent.empty() && parent != folder) {
      if (int parent_err = create_folders(parent)) return parent_err;
      if (::mkdir(folder.c_str(), 0777) == 0) return 0;
      err = errno;
    }
  }
  return is_directory(folder) ? 0 : err;
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int read_all(int fd, std::vector<std::uint8_t>& out) { return read_all_into(fd, out); }
int read_all(int fd, std::string& out) { return read_all_into(fd, out); }

int read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, FileKinds kinds) {
  return read_whole_file_into(path, out, kinds);
}

int read_whole_file(const std::string& path, std::string& out, FileKinds kinds) {
  return read_whole_file_into(path, out, kinds);
}

namespace {

// The temporary names beside `target`: folder + "." + stem + ".yarvo-" + 8 characters + ext.
struct TempNameParts {
  std::string folder, stem, ext;
};

TempNameParts temp_name_parts(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  std::string stem = has_ext ? name.substr(0, dot) : name;
  std::string ext = has_ext ? name.substr(dot) : "";
  // "." + stem + ".yarvo-" + 8 characters + extension must fit in one name.
  constexpr std::size_t kFixed = 1 + 7 + 8;
  if (kFixed + ext.size() + 1 > NAME_MAX) ext.clear();
  if (kFixed + stem.size() + ext.size() > NAME_MAX) stem.resize(NAME_MAX - kFixed - ext.size());
  return {folder, stem, ext};
}

}  // namespace

bool is_temp_name_beside(const std::string& target, const std::string& name) {
  const TempNameParts parts = temp_name_parts(target);
  const std::string prefix = "." + parts.stem + ".yarvo-";
  if (name.size() != prefix.size() + 8 + parts.ext.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - parts.ext.size(), parts.ext.size(), parts.ext) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i)
    if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9'))) return false;
  return true;
}

TempFileResult create_temp_beside(const std::string& target, mode_t mode) {
  const auto [folder, stem, ext] = temp_name_parts(target);
  TempFileResult result;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + "." + stem + ".yarvo-" + random_tag() + ext;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      result.file = TempFile{fd, std::move(path)};
      return result;
    }
    if (errno != EEXIST) {
      result.error = errno;
      return result;
    }
  }
  result.error = EEXIST;
  return result;
}

TempBeside::~TempBeside() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty() && !placed_) ::unlink(path_.c_str());
}

int TempBeside::create(const std::string& target, mode_t mode) {
  TempFileResult created = create_temp_beside(target, mode);
  if (!created.file) return created.error;
  fd_ = created.file->fd;
  path_ = std::move(created.file->path);
  return 0;
}

int TempBeside::close() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int replace_file_atomically(const std::string& path, const void* data, std::size_t size) {
  if (has_nul(path)) return EINVAL;
  struct stat old;
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  TempBeside temp;
  if (int err = temp.create(path, 0666)) return err;
  int err = write_all(temp.fd(), data, size);
  if (!err && replacing) ::fchmod(temp.fd(), old.st_mode & 07777);
  if (!err && ::fsync(temp.fd()) != 0 && errno != EINVAL) err = errno;
  if (int close_err = temp.close(); !err) err = close_err;
  if (!err && ::rename(temp.path().c_str(), path.c_str()) != 0) err = errno;
  if (!err) temp.mark_placed();
  return err;
}

std::string numbered_name(const std::string& name, unsigned long long n) {
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string suffix = has_extension ? name.substr(dot) : "";
  return stem + "_" + std::to_string(n) + suffix;
}

std::string numbered_path(const std::string& path, std::uint64_t n) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_start) + numbered_name(path.substr(name_start), n);
}

}  // namespace yarvo

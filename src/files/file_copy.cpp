#include "files/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/fd.h"
#include "platform/os_error.h"

namespace yarvo {
namespace {

// Copies the bytes of `in` to `out`: a clone when the volume shares extents, else an in-kernel
// copy, else plain reads and writes. Answers 0 or the error number.
int copy_contents(int in, int out) {
  if (::ioctl(out, FICLONE, in) == 0) return 0;
  bool kernel_copy = true;
  while (kernel_copy) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM) {
      kernel_copy = false;  // go on from the current offsets with reads and writes
    } else {
      return errno;
    }
  }
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int err = write_all(out, buffer.data(), static_cast<std::size_t>(n))) return err;
  }
}

// Extended attributes, permission bits and times, as far as the destination volume takes them.
void copy_metadata(int in, int out, const struct stat& st) {
  const ssize_t list_size = ::flistxattr(in, nullptr, 0);
  if (list_size > 0) {
    std::vector<char> names(static_cast<std::size_t>(list_size));
    const ssize_t got = ::flistxattr(in, names.data(), names.size());
    for (ssize_t i = 0; got > 0 && i < got;) {
      const char* name = names.data() + i;
      const ssize_t value_size = ::fgetxattr(in, name, nullptr, 0);
      if (value_size >= 0) {
        std::vector<char> value(static_cast<std::size_t>(value_size));
        if (::fgetxattr(in, name, value.data(), value.size()) == value_size)
          ::fsetxattr(out, name, value.data(), value.size(), 0);
      }
      i += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
    }
  }
  ::fchmod(out, st.st_mode & 07777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
}

std::string random_tag() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 35);
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += kChars[pick(rng)];
  return tag;
}

}  // namespace

SourceFile open_source_file(const std::string& path) {
  SourceFile source;
  if (has_nul(path)) {
    source.error = kNulInPathText;
    source.error_number = EINVAL;
    return source;
  }
  const auto fail = [&source](int error_number) {
    source.error = os_error_text(error_number);
    source.error_number = error_number;
  };
  const auto refuse = [&source](const struct stat& st) {
    source.is_directory = S_ISDIR(st.st_mode);
    source.error = kNotRegularFileText;
  };
  struct stat before;
  if (::stat(path.c_str(), &before) != 0) {
    fail(errno);
    return source;
  }
  if (!S_ISREG(before.st_mode)) {
    refuse(before);
    return source;
  }
  source.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (source.fd.get() < 0 || ::fstat(source.fd.get(), &source.st) != 0) {
    fail(errno);
    return source;
  }
  if (!S_ISREG(source.st.st_mode)) {
    refuse(source.st);
    return source;
  }
  const int flags = ::fcntl(source.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(source.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return source;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

TempFileResult create_temp_beside(const std::string& target, mode_t mode) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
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

std::optional<std::string> copy_file_replacing(const std::string& source, const std::string& dest) {
  SourceFile src = open_source_file(source);
  const Fd& in = src.fd;
  if (src.error) return src.error;
  if (has_nul(dest)) return std::string(kNulInPathText);

  // Write beside the file that `dest` names, through a link when it is one.
  std::string target = dest;
  struct stat dest_st;
  if (::lstat(dest.c_str(), &dest_st) == 0 && S_ISLNK(dest_st.st_mode)) {
    if (char* resolved = ::realpath(dest.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  TempFileResult temp = create_temp_beside(target, 0600);
  if (!temp.file) {
    if (temp.error != EACCES && temp.error != EPERM) return os_error_text(temp.error);
    // The folder takes no new names but the file may still be writable: copy in place.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                  src.st.st_mode & 0777));
    if (out.get() < 0) return os_error_text(errno);
    if (int err = copy_contents(in.get(), out.get())) return os_error_text(err);
    copy_metadata(in.get(), out.get(), src.st);
    if (int err = out.close()) return os_error_text(err);
    return std::nullopt;
  }

  Fd out(temp.file->fd);
  const std::string& temp_path = temp.file->path;
  int err = copy_contents(in.get(), out.get());
  if (!err) {
    copy_metadata(in.get(), out.get(), src.st);
    if (::fsync(out.get()) != 0 && errno != EINVAL) err = errno;
  }
  if (int close_err = out.close(); !err) err = close_err;
  if (!err && ::rename(temp_path.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp_path.c_str());
    return os_error_text(err);
  }
  return std::nullopt;
}

TempCopy copy_to_temp_beside(const std::string& source) {
  return copy_to_temp_beside(open_source_file(source), source);
}

TempCopy copy_to_temp_beside(const SourceFile& source, const std::string& target) {
  TempCopy result;
  if (source.error) {
    result.error = source.error_number != 0 ? source.error_number : -1;
    return result;
  }
  TempFileResult temp = create_temp_beside(target, 0600);
  if (!temp.file) {
    result.error = temp.error;
    return result;
  }
  Fd out(temp.file->fd);
  int err = ::lseek(source.fd.get(), 0, SEEK_SET) < 0 ? errno : 0;
  if (!err) err = copy_contents(source.fd.get(), out.get());
  if (!err) copy_metadata(source.fd.get(), out.get(), source.st);
  if (int close_err = out.close(); !err) err = close_err;
  if (err) {
    ::unlink(temp.file->path.c_str());
    result.error = err;
    return result;
  }
  result.path = std::move(temp.file->path);
  return result;
}

int replace_file_content(const std::string& path, const std::string& content) {
  if (has_nul(path)) return EINVAL;
  TempFileResult temp = create_temp_beside(path, 0666);
  if (!temp.file) return temp.error;
  Fd out(temp.file->fd);
  int err = write_all(out.get(), content.data(), content.size());
  if (!err && ::fsync(out.get()) != 0 && errno != EINVAL) err = errno;
  if (int close_err = out.close(); !err) err = close_err;
  if (!err && ::rename(temp.file->path.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(temp.file->path.c_str());
  return err;
}

ExclusiveCopy copy_file_exclusive(const std::string& source, const std::string& dest) {
  ExclusiveCopy result;
  SourceFile src = open_source_file(source);
  const Fd& in = src.fd;
  if (src.error) {
    result.error = *src.error;
    return result;
  }
  if (has_nul(dest)) {
    result.error = kNulInPathText;
    return result;
  }
  Fd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                src.st.st_mode & 0777));
  if (out.get() < 0) {
    if (errno == EEXIST) result.name_taken = true;
    else result.error = os_error_text(errno);
    return result;
  }
  int err = copy_contents(in.get(), out.get());
  if (!err) {
    copy_metadata(in.get(), out.get(), src.st);
    // On disk before the caller removes the source.
    if (::fsync(out.get()) != 0 && errno != EINVAL) err = errno;
  }
  if (int close_err = out.close(); !err) err = close_err;
  if (err) {
    ::unlink(dest.c_str());  // the file is ours: it was created exclusively above
    result.error = os_error_text(err);
    return result;
  }
  result.done = true;
  return result;
}

}  // namespace yarvo

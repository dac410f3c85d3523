/*
 * Reads, writes and replaces files through POSIX calls, mostly answering 0 or an error number. A
 * guarded replacement runs in a fixed order: WriteTarget::fix holds the folder open and records
 * what the name holds, TempBeside creates a file in that same folder, the caller fills it, and
 * replace flushes it, checks the target again and renames. The naming rule in temp_shape serves
 * both the creation of temporary files and is_temp_name_beside, so a leftover is recognised by the
 * rule that named it. Whole-file reads share one template, which starts with open_source_file when
 * only regular files are accepted.
 */
#include "base/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/fd.h"
#include "base/os_error.h"

namespace yarvo {

std::string random_tag(std::size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded on that thread's first call, so concurrent callers share no
  // state and need no lock.
  thread_local std::mt19937 rng{std::random_device{}()};
  // Both bounds are inclusive: 0 to 35 covers the 36 characters and leaves out the terminating NUL
  // of the array.
  std::uniform_int_distribution<int> pick(0, 35);
  std::string tag;
  for (std::size_t i = 0; i < length; ++i) tag += kChars[pick(rng)];
  return tag;
}

namespace {

// The shape of the temporary names beside a file named `target_name`: a fixed prefix, then
// `tag` random characters, then a suffix. The prefix is "." + the start of the target's name +
// "~", the suffix the target's extension where there is room; the whole is never longer than the
// target's name, so it fits wherever that name does. (A name of one or two characters gets a
// bare random name of its length.)
struct TempShape {
  std::string prefix;
  std::size_t tag = 0;
  std::string suffix;
};

// For "holiday_photo.jpeg" (18 characters) the extension takes 5, the tag 8 and the two fixed
// characters 2, which leaves 3 of the name: ".hol~" + 8 random + ".jpeg", again 18. For
// "IMG_0001.jpg" (12) the tag shrinks to 6 and nothing of the name is kept: ".~" + 6 random +
// ".jpg".
TempShape temp_shape(const std::string& target_name) {
  constexpr std::size_t kTag = 8, kShortestTag = 3, kLongestExtension = 6, kFixed = 2;  // "." and "~"
  const std::size_t length = target_name.size();
  if (length <= kFixed) return {length == 2 ? "." : "", 1, ""};
  const std::size_t dot = target_name.rfind('.');
  std::string ext = dot != std::string::npos && dot > 0 ? target_name.substr(dot) : "";
  // The extension is dropped when it is longer than 6 characters with its dot, or when keeping it
  // would leave fewer than 3 random characters. This test also keeps the unsigned subtractions
  // below from wrapping.
  if (ext.size() > kLongestExtension || length < kFixed + kShortestTag + ext.size()) ext.clear();
  const std::size_t tag = std::min(kTag, length - kFixed - ext.size());
  const std::size_t kept = length - kFixed - tag - ext.size();
  return {"." + target_name.substr(0, kept) + "~", tag, ext};
}

std::string temporary_name(const std::string& target_name) {
  const TempShape shape = temp_shape(target_name);
  // A bare random name beside a one-character name could come out as that very name.
  for (;;) {
    std::string name = shape.prefix + random_tag(shape.tag) + shape.suffix;
    if (name != target_name) return name;
  }
}

// Splits at the last "/" into folder and name: "a.jpg" gives "." and "a.jpg", "/a.jpg" gives "/"
// and "a.jpg". A trailing "/" gives an empty name, which WriteTarget::fix refuses.
std::pair<std::string, std::string> split_target(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return {".", target};
  return {slash == 0 ? "/" : target.substr(0, slash), target.substr(slash + 1)};
}

// The folder opened for reading where it can be (so that it can be flushed), else only as a
// place to name things in.
int open_folder_fd(const std::string& folder, Fd& out) {
  out = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // O_PATH needs no read permission on the folder, and such a descriptor still serves the *at
  // calls. Flushing it fails with EBADF, which flush_folder accepts.
  if (out.get() < 0 && errno == EACCES) out = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return out.get() < 0 ? errno : 0;
}

// Flushes a folder's entries; a folder opened only as a place, or a file system that cannot
// flush folders, is left as it is.
int flush_folder(int folder_fd) {
  if (::fsync(folder_fd) == 0 || errno == EBADF || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

// The limit counts what `out` already held as well as what is read. On an error the bytes read so
// far stay in `out`; read_whole_file_into is the one that clears them.
template <typename Buffer>
int read_all_into(int fd, Buffer& out, std::uint64_t limit = UINT64_MAX) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // Tested before the insertion, so `out` does not grow past the limit.
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return kFileTooLarge;
    out.insert(out.end(), buffer, buffer + n);
  }
}

template <typename Buffer>
int read_whole_file_into(const std::string& path, Buffer& out, FileKinds kinds, std::uint64_t limit) {
  out.clear();
  if (has_nul(path)) return EINVAL;
  Fd fd;
  struct stat st;
  if (kinds == FileKinds::RegularOnly) {
    // A pipe or a device is refused before it is opened, and the open never blocks.
    SourceFile source = open_source_file(path);
    // A folder leaves error_number at 0, so it is tested first; a remaining 0 then means a pipe,
    // device or other special file.
    if (source.error) return source.is_directory ? EISDIR : source.error_number ? source.error_number : kNotRegularFile;
    fd = std::move(source.fd);
    st = source.st;
  } else {
    fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return errno;
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
  }
  // st_size tells the length only for a regular file, so other kinds are limited by the read loop
  // alone. Even here the size is just a first test and a hint for reserve, since the file may grow
  // before it is read.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit) return kFileTooLarge;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  if (int err = read_all_into(fd.get(), out, limit)) {
    out.clear();
    return err;
  }
  return 0;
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
  // stat follows links, so a link is judged by the file it leads to.
  if (::stat(path.c_str(), &before) != 0) {
    fail(errno);
    return source;
  }
  if (!S_ISREG(before.st_mode)) {
    refuse(before);
    return source;
  }
  // Without O_NONBLOCK, opening a pipe that took the file's place after the stat would wait for a
  // writer. O_NOCTTY keeps a terminal from becoming the controlling one.
  source.fd = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (source.fd.get() < 0 || ::fstat(source.fd.get(), &source.st) != 0) {
    fail(errno);
    return source;
  }
  if (!S_ISREG(source.st.st_mode)) {
    refuse(source.st);
    return source;
  }
  // The flag was needed only for the open; clearing it gives the caller ordinary blocking reads.
  const int flags = ::fcntl(source.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(source.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return source;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b//" gives "/a", "/a" gives "/", and "a" gives "". Repeated slashes before the last
// component are dropped too, so "/a//b" also gives "/a".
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

// Tries the folder itself first and climbs to the parent only on ENOENT, so an existing path costs
// no walk from the root. The recursion ends because each parent is shorter and folder_part finally
// gives "".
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
  // mkdir also fails when the folder is there already, perhaps made by another process a moment
  // ago. That counts as success, while a plain file of that name keeps the error.
  return is_directory(folder) ? 0 : err;
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take only part of the data, so the pointer and the remaining size advance by what
    // was taken. A signal that interrupts the call before any byte is written merely repeats it.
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

int read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, FileKinds kinds,
                    std::uint64_t limit) {
  return read_whole_file_into(path, out, kinds, limit);
}

int read_whole_file(const std::string& path, std::string& out, FileKinds kinds, std::uint64_t limit) {
  return read_whole_file_into(path, out, kinds, limit);
}

// Rebuilds the shape for the target and compares length, prefix, suffix and the alphabet of
// random_tag. Beside "holiday_photo.jpeg" the name ".hol~k3x9q0ab.jpeg" matches, while one with a
// capital letter in the tag does not.
bool is_temp_name_beside(const std::string& target, const std::string& name) {
  const TempShape shape = temp_shape(split_target(target).second);
  // The bare random names beside the shortest names say nothing of whose they are.
  if (shape.prefix.size() < 2 || name.size() != shape.prefix.size() + shape.tag + shape.suffix.size() ||
      name.compare(0, shape.prefix.size(), shape.prefix) != 0 ||
      name.compare(name.size() - shape.suffix.size(), shape.suffix.size(), shape.suffix) != 0)
    return false;
  for (std::size_t i = shape.prefix.size(); i < shape.prefix.size() + shape.tag; ++i)
    if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9'))) return false;
  return true;
}

// Must succeed before the other methods mean anything: they rely on the folder descriptor and the
// recorded stat set here.
int WriteTarget::fix(const std::string& path) {
  if (has_nul(path) || path.empty()) return has_nul(path) ? EINVAL : ENOENT;
  path_ = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // When the link cannot be resolved, as when it dangles, `path_` stays the link's own path. The
    // buffer from realpath is allocated by the C library, hence the free.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path_ = resolved;
      std::free(resolved);
    }
  }
  const auto [folder, name] = split_target(path_);
  name_ = name;
  if (name_.empty() || name_ == "." || name_ == "..") return EISDIR;
  if (int err = open_folder_fd(folder, folder_)) return err;
  // Looks the name up in the folder held open, without following a link, just as check_unchanged
  // does later, so the two results are comparable.
  existed_ = ::fstatat(folder_.get(), name_.c_str(), &original_, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed_ && errno != ENOENT) return errno;
  return 0;
}

int WriteTarget::check_unchanged() const {
  struct stat now;
  if (::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return errno;
    return existed_ ? kTargetChanged : 0;
  }
  if (!existed_) return kTargetChanged;
  // Identity is device, inode and file type. A file edited in place keeps all three and counts as
  // unchanged; one renamed over the name has another inode and does not.
  const bool same = now.st_dev == original_.st_dev && now.st_ino == original_.st_ino &&
                    (now.st_mode & S_IFMT) == (original_.st_mode & S_IFMT);
  return same ? 0 : kTargetChanged;
}

std::string file_error_text(int error) {
  if (error == kTargetChanged) return kTargetChangedText;
  if (error == kNotRegularFile) return kNotRegularFileText;
  return os_error_text(error);
}

// Removal goes through the held folder, which is still open here because members are destroyed
// after this body. `name_` is filled only once a file was created, so a failed create removes
// nothing.
TempBeside::~TempBeside() {
  if (fd_ >= 0) ::close(fd_);
  if (!name_.empty() && !placed_) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

int TempBeside::open_folder(const std::string& target) {
  if (has_nul(target)) return EINVAL;
  return open_folder_fd(split_target(target).first, folder_);
}

// Creates the file in the folder held; `path_` holds the folder's prefix on entry.
int TempBeside::create_in_folder(const std::string& target_name, mode_t mode) {
  const std::string folder_path = path_;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(target_name);
    // O_EXCL makes a clash fail with EEXIST and refuses a link at that name, so an existing file
    // is not opened. Only that error leads to another random name, up to 100 times.
    const int fd = ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      fd_ = fd;
      name_ = name;
      path_ = folder_path + name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int TempBeside::create(const std::string& target, mode_t mode) {
  if (int err = open_folder(target)) return err;
  const std::size_t slash = target.rfind('/');
  path_ = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return create_in_folder(split_target(target).second, mode);
}

int TempBeside::create(const WriteTarget& target, mode_t mode) {
  // A duplicate of the descriptor gives this object its own to close, yet refers to the very
  // folder that was fixed, even if the path now leads elsewhere.
  folder_ = Fd(::fcntl(target.folder_fd(), F_DUPFD_CLOEXEC, 0));
  if (folder_.get() < 0) return errno;
  const std::size_t slash = target.path().rfind('/');
  path_ = slash == std::string::npos ? "" : target.path().substr(0, slash + 1);
  return create_in_folder(target.name(), mode);
}

// `fd_` is cleared before the system call, so that even after a failed close the destructor does
// not close the same number again, which could by then belong to another file.
int TempBeside::close() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int TempBeside::flush_and_close() {
  if (fd_ < 0) {
    // Written through its name by someone else: flushed through a descriptor of our own.
    Fd fd(::openat(folder_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
    return fd.close();
  }
  // EINVAL means that the file does not support fsync and is not counted as a failure. The close
  // runs in either case, and the first error is the one answered.
  int err = ::fsync(fd_) != 0 && errno != EINVAL ? errno : 0;
  if (int close_err = close(); !err) err = close_err;
  return err;
}

// The content is flushed before the rename, so that a crash cannot leave the new name pointing at
// data not yet on the disk. `placed_` is set right after the rename, before the folder flush can
// fail, because the temporary name is gone by then.
int TempBeside::replace(const WriteTarget& target) {
  if (int err = flush_and_close()) return err;
  if (int err = target.check_unchanged()) return err;
  if (::renameat(folder_.get(), name_.c_str(), target.folder_fd(), target.name().c_str()) != 0) return errno;
  placed_ = true;
  return flush_folder(target.folder_fd());
}

// Only the last component of `to` is used; the file stays in the folder held.
int TempBeside::place_new(const std::string& to, Durability durability) {
  const bool flushed = durability == Durability::Flushed;
  if (fd_ >= 0)
    if (int err = flushed ? flush_and_close() : close()) return err;
  if (has_nul(to)) return EINVAL;
  const std::string name = split_target(to).second;
  if (::renameat2(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
    // EEXIST is answered at once. Only the errors that tell of an unsupported call or flag lead to
    // the link, after which both names exist until the temporary one is removed.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::linkat(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), 0) != 0) return errno;
    ::unlinkat(folder_.get(), name_.c_str(), 0);
  }
  placed_ = true;
  return flushed ? flush_folder(folder_.get()) : 0;
}

int replace_file_atomically(const std::string& path, const void* data, std::size_t size) {
  if (has_nul(path)) return EINVAL;
  struct stat old;
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  TempBeside temp;
  if (int err = temp.create(path, 0666)) return err;
  int err = write_all(temp.fd(), data, size);
  // The mode given at creation was cut by the file-creation mask; fchmod sets the old bits
  // exactly. It comes before the flush, so the bits are in place when the file appears under its
  // name.
  if (!err && replacing) ::fchmod(temp.fd(), old.st_mode & 07777);
  if (!err) err = temp.flush_and_close();
  if (err) return err;
  if (::renameat(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str()) != 0) return errno;
  temp.mark_placed();
  Fd folder;
  // The new file is in place by now, so a failed folder flush does not turn the answer into an
  // error.
  if (open_folder_fd(split_target(path).first, folder) == 0) flush_folder(folder.get());
  return 0;
}

// "a.tar.gz" with 1 gives "a.tar_1.gz", and ".profile" gives ".profile_1", since a leading dot
// starts no extension.
std::string numbered_name(const std::string& name, unsigned long long n) {
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string suffix = has_extension ? name.substr(dot) : "";
  return stem + "_" + std::to_string(n) + suffix;
}

// The folder part is cut off first, so that a dot in it is not taken for an extension: "/a.d/IMG"
// with 1 gives "/a.d/IMG_1".
std::string numbered_path(const std::string& path, std::uint64_t n) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_start) + numbered_name(path.substr(name_start), n);
}

std::string resolve_against_working_folder(const std::string& path) {
  std::filesystem::path full(path);
  if (!full.is_absolute()) {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    // If the working folder cannot be determined, the path is taken from the root, so the result
    // is absolute either way.
    full = (error ? std::filesystem::path("/") : here) / full;
  }
  std::string normal = full.lexically_normal().string();
  // "/a/b/" names the folder "/a/b".
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace yarvo

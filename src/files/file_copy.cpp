/*
 * Copies one regular file through open descriptors, content first and metadata after it, by two
 * routes. The replacing route fixes its target, fills a temporary file beside it and swaps that in
 * as the last step. The exclusive route creates the destination itself and unlinks it when a later
 * step fails. Both use the same content and metadata helpers, and no state outlives a call.
 */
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
#include <vector>

#include "base/fd.h"
#include "base/os_error.h"

namespace yarvo {
namespace {

// Copies the bytes of `in` to `out`: a clone when the volume shares extents, else an in-kernel
// copy, else plain reads and writes. Answers 0 or the error number.
int copy_contents(int in, int out) {
  // A clone covers the whole file at once. Whatever makes it fail, the next way is tried, so errno
  // is not examined here.
  if (::ioctl(out, FICLONE, in) == 0) return 0;
  bool kernel_copy = true;
  while (kernel_copy) {
    // Null offsets make the call use and advance both descriptors' own positions, which lets the
    // fallback below resume in mid-file. Each call asks for at most 1 GiB, so a 2.5 GiB file takes
    // at least three calls, plus one that returns 0.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors rule out the in-kernel way for this pair of files; others, such as a full disk,
    // would stop plain writes too and are returned.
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
        // An attribute whose value changed size between the two calls is skipped; an empty value
        // is still copied.
        if (::fgetxattr(in, name, value.data(), value.size()) == value_size)
          ::fsetxattr(out, name, value.data(), value.size(), 0);
      }
      // Names are NUL-terminated: for "user.a" and "user.bc", i goes 0, 7, 15.
      i += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
    }
  }
  ::fchmod(out, st.st_mode & 07777);
  // Set after the content, because writing would move the modification time again.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
}

}  // namespace

std::optional<std::string> copy_file_replacing(const std::string& source, const std::string& dest) {
  const SourceFile src = open_source_file(source);
  if (src.error) return src.error;
  WriteTarget target;
  if (int err = target.fix(dest)) return file_error_text(err);
  TempBeside temp;
  if (int err = copy_into_temp(src, target, temp)) return file_error_text(err);
  if (int err = temp.replace(target)) return file_error_text(err);
  return std::nullopt;
}

int copy_into_temp(const SourceFile& source, const WriteTarget& target, TempBeside& temp) {
  // An error without a number becomes kNotRegularFile, so a failed source is never answered with
  // 0.
  if (source.error) return source.error_number != 0 ? source.error_number : kNotRegularFile;
  // Only the owner has access until copy_metadata applies the source's bits.
  if (int err = temp.create(target, 0600)) return err;
  // The caller may already have read from this descriptor; without rewinding, the copy loops would
  // start at its current position.
  if (::lseek(source.fd.get(), 0, SEEK_SET) < 0) return errno;
  if (int err = copy_contents(source.fd.get(), temp.fd())) return err;
  copy_metadata(source.fd.get(), temp.fd(), source.st);
  return 0;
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
  // O_EXCL joins the existence test and the creation in one step, and also refuses a dangling
  // link. The umask may narrow these bits; copy_metadata sets them in full later.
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
  // The close runs even after an earlier error, but its own error counts only when there was none.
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

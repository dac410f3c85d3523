#include "imaging/image_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/file_system.h"
#include "base/os_error.h"
#include "platform/vips_runtime.h"

namespace yarvo::imaging {
namespace {

using vips::VError;
using vips::VImage;
using vips::VTarget;

void write_blob(VTarget& target, VipsBlob* blob) {
  std::unique_ptr<VipsBlob, void (*)(VipsBlob*)> holder(
      blob, [](VipsBlob* b) { vips_area_unref(reinterpret_cast<VipsArea*>(b)); });
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  if (vips_target_write(target.get_target(), data, size) != 0 || vips_target_end(target.get_target()) != 0)
    throw VError();
}

// Encodes the image, as it is and without metadata, into `target`.
void encode(const VImage& image, VTarget& target, FileFormat format, int quality) {
  auto options = [] { return VImage::option()->set("strip", true); };
  switch (format) {
    case FileFormat::Jpeg: image.jpegsave_target(target, options()->set("Q", quality)); return;
    case FileFormat::Png: image.pngsave_target(target, options()); return;
    case FileFormat::Gif: image.gifsave_target(target, options()); return;
    case FileFormat::Tiff: image.tiffsave_target(target, options()); return;
    // Lossless, so that repeated edits do not wear the picture down.
    case FileFormat::Webp: image.webpsave_target(target, options()->set("lossless", true)); return;
    case FileFormat::Bmp: write_blob(target, image.magicksave_buffer(options()->set("format", "BMP"))); return;
    case FileFormat::Ico: write_blob(target, image.magicksave_buffer(options()->set("format", "ICO"))); return;
  }
}

std::optional<WriteFailure> encode_to_fd(const VImage& image, int fd, FileFormat format, int quality) {
  try {
    VTarget target = VTarget::new_to_descriptor(fd);
    encode(image, target, format, quality);
    return std::nullopt;
  } catch (const VError& error) {
    return WriteFailure{false, vips_error_text(error)};
  }
}

// When the folder does not let us create a file but the file itself may be written, the file
// is overwritten where it lies. The image is encoded into memory first and the space reserved
// before the first byte changes, so that a failure leaves the old content whole.
std::optional<WriteFailure> write_in_place(const VImage& image, const std::string& path,
                                           FileFormat format, int quality) {
  std::vector<std::uint8_t> bytes;
  try {
    VTarget target = VTarget::new_to_memory();
    encode(image, target, format, quality);
    VipsBlob* blob = nullptr;
    g_object_get(target.get_target(), "blob", &blob, nullptr);
    if (!blob) throw VError("no encoded data");
    std::size_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
    bytes.assign(data, data + size);
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  } catch (const VError& error) {
    return WriteFailure{false, vips_error_text(error)};
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return WriteFailure{true, os_error_text(errno)};
  auto fail = [fd](int error) {
    ::close(fd);
    return WriteFailure{false, os_error_text(error)};
  };
  if (!bytes.empty() && ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size())) == ENOSPC)
    return fail(ENOSPC);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return fail(errno);
  if (::close(fd) != 0) return WriteFailure{false, os_error_text(errno)};
  return std::nullopt;
}

// Puts `from` at `to` unless something is there already. Gives back 0, or the errno.
int place_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the no-replace rename: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::optional<WriteFailure> write_replacing(const VImage& image, const std::string& path,
                                            FileFormat format, int quality) {
  if (holds_nul(path)) return WriteFailure{true, kNulInPathText};
  std::string target = path;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0) return WriteFailure{true, os_error_text(errno)};

  TempBeside temp;
  if (int error = temp.create(target, 0666)) {
    if (exists && (error == EACCES || error == EPERM)) return write_in_place(image, target, format, quality);
    return WriteFailure{true, os_error_text(error)};
  }
  if (auto failure = encode_to_fd(image, temp.fd(), format, quality)) return failure;
  if (exists) {
    // Best effort: the owner can only be kept where the system lets us.
    (void)::fchown(temp.fd(), st.st_uid, st.st_gid);
    (void)::fchmod(temp.fd(), st.st_mode & 07777);
  }
  if (int error = temp.close()) return WriteFailure{false, os_error_text(error)};
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return WriteFailure{false, os_error_text(errno)};
  temp.mark_placed();
  return std::nullopt;
}

NewFile write_new(const VImage& image,
                  const std::function<std::optional<std::string>(std::uint64_t)>& candidate,
                  FileFormat format, int quality) {
  NewFile result;
  std::optional<std::string> first = candidate(0);
  if (!first || first->empty()) {
    result.failure = WriteFailure{true, os_error_text(ENOENT)};
    return result;
  }
  if (holds_nul(*first)) {
    result.failure = WriteFailure{true, kNulInPathText};
    return result;
  }
  TempBeside temp;
  if (int error = temp.create(*first, 0666)) {
    result.failure = WriteFailure{true, os_error_text(error)};
    return result;
  }
  if ((result.failure = encode_to_fd(image, temp.fd(), format, quality))) return result;
  if (int error = temp.close()) {
    result.failure = WriteFailure{false, os_error_text(error)};
    return result;
  }
  for (std::uint64_t n = 0;; ++n) {
    std::optional<std::string> name = n == 0 ? first : candidate(n);
    if (!name) {
      result.path = *first;
      result.existed = true;
      return result;
    }
    const int error = place_without_replacing(temp.path(), *name);
    if (error == 0) {
      temp.mark_placed();
      result.path = *name;
      return result;
    }
    if (error != EEXIST) {
      result.failure = WriteFailure{false, os_error_text(error)};
      return result;
    }
  }
}

}  // namespace yarvo::imaging

/*
 * Saves a libvips image either over a given path or under the first free name of a series. Both
 * ways encode into a temporary file beside the destination and move it into place only once the
 * encoding has succeeded, so a failed encoding leaves the destination's content alone. Errors are
 * returned as WriteFailure values: its flag is true for a failure before encoding starts (path,
 * permission, temporary file) and false for one while encoding or putting the file in place.
 */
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

// Takes over the caller's reference to the blob and drops it even when the write throws. Ending
// the target flushes what it still buffers, so its result counts as much as the write's.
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
  // A lambda, because a libvips call consumes the option set it is given; each save needs a fresh
  // one.
  auto options = [] { return VImage::option()->set("strip", true); };
  switch (format) {
    case FileFormat::Jpeg: image.jpegsave_target(target, options()->set("Q", quality)); return;
    case FileFormat::Png: image.pngsave_target(target, options()); return;
    case FileFormat::Gif: image.gifsave_target(target, options()); return;
    case FileFormat::Tiff: image.tiffsave_target(target, options()); return;
    // Lossless, so that repeated edits do not wear the picture down.
    case FileFormat::Webp: image.webpsave_target(target, options()->set("lossless", true)); return;
    // BMP and ICO are built whole in memory by the ImageMagick saver, then passed on to the
    // target.
    case FileFormat::Bmp: write_blob(target, image.magicksave_buffer(options()->set("format", "BMP"))); return;
    case FileFormat::Ico: write_blob(target, image.magicksave_buffer(options()->set("format", "ICO"))); return;
  }
}

// Turns libvips exceptions into a returned failure. Since pixels are computed on demand, errors of
// earlier operations on the image can appear here too.
std::optional<WriteFailure> encode_to_fd(const VImage& image, int fd, FileFormat format, int quality) {
  try {
    VTarget target = VTarget::new_to_descriptor(fd);
    encode(image, target, format, quality);
    return std::nullopt;
  } catch (const VError& error) {
    return WriteFailure{false, vips_error_text(error)};
  }
}

// C path calls stop at the first NUL, so "a.jpg" followed by a NUL and more text would name
// "a.jpg", another file than the one asked for.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::optional<WriteFailure> write_replacing(const VImage& image, const std::string& path,
                                            FileFormat format, int quality) {
  if (holds_nul(path)) return WriteFailure{true, kNulInPathText};
  WriteTarget target;
  if (int error = target.fix(path)) return WriteFailure{true, file_error_text(error)};
  return write_replacing(image, target, format, quality);
}

std::optional<WriteFailure> write_replacing(const VImage& image, const WriteTarget& target,
                                            FileFormat format, int quality) {
  struct stat st{};
  const bool exists = ::stat(target.path().c_str(), &st) == 0;
  // Replacing a file by renaming needs write permission on its folder, not on the file, so a
  // read-only file has to be refused explicitly.
  if (exists && ::access(target.path().c_str(), W_OK) != 0) return WriteFailure{true, os_error_text(errno)};

  TempBeside temp;
  if (int error = temp.create(target, 0666)) return WriteFailure{true, os_error_text(error)};
  if (auto failure = encode_to_fd(image, temp.fd(), format, quality)) return failure;
  if (exists) {
    // Best effort: the owner can only be kept where the system lets us.
    (void)::fchown(temp.fd(), st.st_uid, st.st_gid);
    (void)::fchmod(temp.fd(), st.st_mode & 07777);
  }
  if (int error = temp.replace(target)) return WriteFailure{false, file_error_text(error)};
  return std::nullopt;
}

NewFile write_new(const VImage& image,
                  const std::function<std::optional<std::string>(std::uint64_t)>& candidate,
                  FileFormat format, int quality, TempBeside::Durability durability) {
  NewFile result;
  std::optional<std::string> first = candidate(0);
  // No name at number 0 is an error, whereas running out of names later is reported through
  // `existed`.
  if (!first || first->empty()) {
    result.failure = WriteFailure{true, os_error_text(ENOENT)};
    return result;
  }
  if (holds_nul(*first)) {
    result.failure = WriteFailure{true, kNulInPathText};
    return result;
  }
  TempBeside temp;
  // The temporary file is created beside candidate 0, whichever name is taken in the end.
  if (int error = temp.create(*first, 0666)) {
    result.failure = WriteFailure{true, os_error_text(error)};
    return result;
  }
  if ((result.failure = encode_to_fd(image, temp.fd(), format, quality))) return result;
  // The picture is encoded once; only the placing is repeated. If names 0 and 1 are taken and 2 is
  // free, two EEXIST answers lead to the third name.
  for (std::uint64_t n = 0;; ++n) {
    std::optional<std::string> name = n == 0 ? first : candidate(n);
    // The series has ended with its names taken: the first one is returned with `existed` set and
    // no failure, and nothing new is put in place.
    if (!name) {
      result.path = *first;
      result.existed = true;
      return result;
    }
    // The attempt to place the file is itself the test for a free name, so no separate check can
    // go stale in between.
    const int error = temp.place_new(*name, durability);
    if (error == 0) {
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

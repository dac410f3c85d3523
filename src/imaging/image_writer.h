// Writing an encoded image to disk without ever leaving a damaged or half-written file: the
// image is encoded into a temporary file in the destination's folder, which is then renamed
// into place once complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <vips/vips8>

#include "base/file_system.h"

namespace yarvo::imaging {

enum class FileFormat { Jpeg, Png, Gif, Bmp, Ico, Tiff, Webp };

struct WriteFailure {
  bool at_creation = false;  // the file could not be created; otherwise encoding or writing failed
  std::string text;          // the system's or the codec library's error text
};

// Encodes the image as it is (no conversion, no metadata) into `path`, replacing the file there
// in one step. An existing file keeps its permission bits; a symbolic link keeps pointing at
// the file it names, which is the one replaced. `quality` is used by JPEG only. The encoded
// file is complete and flushed before it takes the file's place; the file itself is never
// written where it lies, so when no temporary file can be made beside it the write fails as a
// creation failure and the file is untouched.
std::optional<WriteFailure> write_replacing(const vips::VImage& image, const std::string& path,
                                            FileFormat format, int quality);
// The same for a target fixed when the command started: a target that changed since fails the
// write (kTargetChangedText) and is left as it is.
std::optional<WriteFailure> write_replacing(const vips::VImage& image, const WriteTarget& target,
                                            FileFormat format, int quality);

// The outcome of `write_new`: the path written, or the failure. `existed` is true when the
// only candidate was taken already (nothing was written then).
struct NewFile {
  std::optional<WriteFailure> failure;
  std::string path;
  bool existed = false;
};

// Encodes the image into a new file and never replaces anything: the file is placed under
// `candidate(0)`, or when that name is taken under `candidate(1)`, and so on, until a name is
// free or `candidate` gives nothing more. Every candidate lies in the folder of the first.
// `durability` says whether the file and its folder are flushed to the disk (see TempBeside).
NewFile write_new(const vips::VImage& image,
                  const std::function<std::optional<std::string>(std::uint64_t)>& candidate,
                  FileFormat format, int quality,
                  TempBeside::Durability durability = TempBeside::Durability::Flushed);

}  // namespace yarvo::imaging

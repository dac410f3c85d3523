/*
 * Decodes an image file into a Picture and checks that a rewritten file still shows the same one.
 * decode_picture picks a decoder by extension and reports failures as text in the Picture.
 * picture_difference takes such a Picture, made before the rewrite, decodes the rewritten file the
 * same way and stops at the first mismatch. Only the first page is held in memory between the two
 * calls; further TIFF pages and sub-directories are decoded from both files in pairs during the
 * comparison, so the source must still be readable then.
 */
#include "imaging/same_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "imaging/codecs.h"
#include "imaging/heif_picture.h"
#include "imaging/pixel_limit.h"
#include "platform/vips_runtime.h"

namespace yarvo::imaging {
namespace {

using vips::VError;
using vips::VImage;

enum class Decoder { Vips, Heif, Jxl, None };

// The match is exact: an extension in capitals or with its dot ends as None and is refused as
// unsupported.
Decoder decoder_for(const std::string& extension) {
  for (const char* e : {"jpg", "jpeg", "png", "tif", "tiff", "webp"})
    if (extension == e) return Decoder::Vips;
  for (const char* e : {"heic", "heif", "hif", "avif"})
    if (extension == e) return Decoder::Heif;
  if (extension == "jxl") return Decoder::Jxl;
  return Decoder::None;
}

Picture failure(std::string reason) {
  Picture picture;
  picture.error = std::move(reason);
  return picture;
}

// Copied with its length, since a profile is binary and may contain zero bytes.
std::string colour_profile_of(const VImage& image) {
  if (!image.get_typeof(VIPS_META_ICC_NAME)) return {};
  std::size_t size = 0;
  const void* data = image.get_blob(VIPS_META_ICC_NAME, &size);
  return std::string(static_cast<const char*>(data), size);
}

// `least` serves both as the answer when the field is absent and as the floor when it is present.
int count_of(const VImage& image, const char* field, int least) {
  return image.get_typeof(field) ? std::max(least, image.get_int(field)) : least;
}

// A `subifd` of -1 asks for the page itself, 0 and up for a picture in its sub-directory.
Picture from_vips(const SourceFile& source, const std::string& extension, int page, int subifd = -1) {
  Decoded decoded = decode_by_extension(source, extension, LoadRequest{.page = page, .subifd = subifd});
  if (!decoded.image) return failure(decoded.error);
  Picture picture;
  picture.first = *decoded.image;
  picture.pages = count_of(picture.first, VIPS_META_N_PAGES, 1);
  picture.subifds = count_of(picture.first, "n-subifds", 0);
  picture.colour_profile = colour_profile_of(picture.first);
  return picture;
}

bool same_pixels(const VImage& a, const VImage& b) {
  // libvips would otherwise bring two images of unlike size, bands or format to a common shape
  // before comparing them.
  if (a.width() != b.width() || a.height() != b.height() || a.bands() != b.bands() || a.format() != b.format())
    return false;
  // The comparison image holds 255 where a band value is equal and 0 where it differs, so a
  // minimum of 255 means that no value differs.
  return (a == b).min() == 255.0;
}

// Counts from 1 for the reader: page 0 with subifd 1 reads "page 1, sub-directory 2,", the last
// comma leading into the rest of the sentence.
std::string page_name(int page, int subifd) {
  std::string name = "page " + std::to_string(page + 1);
  if (subifd >= 0) name += ", sub-directory " + std::to_string(subifd + 1) + ",";
  return name;
}

// One page of a TIFF, or one picture in a page's sub-directory, before and after; `subifds`
// becomes the number of pictures in the part's sub-directories.
std::optional<std::string> tiff_part_difference(const SourceFile& source, const SourceFile& rewritten,
                                                const std::string& extension, int page, int subifd,
                                                int& subifds) {
  const Picture before = from_vips(source, extension, page, subifd);
  // Set before any return, from the source file, as the caller loops up to this count.
  subifds = before.subifds;
  if (before.error) return page_name(page, subifd) + " cannot be decoded: " + *before.error;
  const Picture after = from_vips(rewritten, extension, page, subifd);
  if (after.error) return page_name(page, subifd) + " of the rewritten file cannot be decoded: " + *after.error;
  if (after.subifds != before.subifds)
    return page_name(page, subifd) + " of the rewritten file has " + std::to_string(after.subifds) +
           " sub-directories instead of " + std::to_string(before.subifds);
  if (!same_pixels(before.first, after.first) || before.colour_profile != after.colour_profile)
    return page_name(page, subifd) + " of the rewritten file shows another picture";
  return std::nullopt;
}

// The primary picture of a HEIF file, as libheif turns it (rotation, mirroring, cropping).
Picture from_heif(const SourceFile& source) {
  Bytes data;
  // The descriptor's offset may have been moved by an earlier read, so reading starts again from
  // the beginning.
  if (::lseek(source.fd.get(), 0, SEEK_SET) < 0) return failure(os_error_text(errno));
  if (int error = read_all(source.fd.get(), data)) return failure(os_error_text(error));
  if (data.empty()) return failure("the file is empty");
  HeifRgb decoded = decode_heif_rgb(data);
  if (decoded.error) return failure(*decoded.error);
  Picture picture;
  picture.first = decoded.picture;
  picture.heif = std::move(decoded.decoded);  // the pixels may be its memory
  return picture;
}

// JPEG XL goes straight to the codec library's loader, through our descriptor.
Picture from_jxl(const SourceFile& source) {
  if (source.st.st_size == 0) return failure("the file is empty");
  try {
    // The duplicate keeps the file open under a number of our own until the pixels are in memory.
    // Going through /proc/self/fd reaches the file already held, even if its path now names
    // another.
    const Fd held(::fcntl(source.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (held.get() < 0) return failure(os_error_text(errno));
    const std::string name = "/proc/self/fd/" + std::to_string(held.get());
    VImage image = VImage::jxlload(name.c_str(), VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    // Only the header has been read at this point; the pixels are decoded by copy_memory below.
    if (auto refusal = pixel_limit_refusal(image.width(), image.height())) return failure(*refusal);
    Picture picture;
    picture.colour_profile = colour_profile_of(image);
    // libvips decodes lazily, so this copy is where a truncated file fails, inside the try and
    // while `held` is still open.
    picture.first = upright(image.copy_memory());
    return picture;
  } catch (const VError& error) {
    return failure(vips_error_text(error, "not a valid JPEG XL image"));
  }
}

}  // namespace

Picture decode_picture(const SourceFile& source, const std::string& extension) {
  if (source.error) return failure(*source.error);
  if (!ensure_vips()) return failure("the image library could not start");
  switch (decoder_for(extension)) {
    case Decoder::Vips: return from_vips(source, extension, 0);
    case Decoder::Heif: return from_heif(source);
    case Decoder::Jxl: return from_jxl(source);
    case Decoder::None: break;
  }
  return failure("unsupported image format: " + extension);
}

// `original` must have decoded without error and come from `source`; its own error field is not
// looked at here.
std::optional<std::string> picture_difference(const Picture& original, const SourceFile& source,
                                              const SourceFile& rewritten, const std::string& extension) {
  const Picture written = decode_picture(rewritten, extension);
  if (written.error) return "the rewritten file cannot be decoded: " + *written.error;
  try {
    // Checked first, so that the page loop below can use one count for both files.
    if (written.pages != original.pages)
      return "the rewritten file has " + std::to_string(written.pages) + " pages instead of " +
             std::to_string(original.pages);
    if (!same_pixels(original.first, written.first)) return "the rewritten file shows another picture";
    // Equal pixel values under another profile would be shown in other colours.
    if (written.colour_profile != original.colour_profile)
      return "the rewritten file has another colour profile";
    if (written.subifds != original.subifds)
      return "the rewritten file has " + std::to_string(written.subifds) + " sub-directories instead of " +
             std::to_string(original.subifds);
    // The rest of a TIFF, one picture at a time: the pictures in the first page's
    // sub-directories (the smaller sizes of a pyramid, say), then the further pages with theirs.
    // The frames of a WebP are one stream, which its writer copies whole.
    if (extension == "tif" || extension == "tiff") {
      // With two pages, the first having three sub-directory pictures, this compares those three,
      // then page 2 itself, then the pictures of page 2. Page 1 itself is skipped, having been
      // compared above. `nested` only receives the count of a sub-directory picture, which is not
      // followed further.
      for (int page = 0; page < original.pages; ++page) {
        int subifds = original.subifds, nested = 0;
        if (page > 0)
          if (auto difference = tiff_part_difference(source, rewritten, extension, page, -1, subifds))
            return difference;
        for (int subifd = 0; subifd < subifds; ++subifd)
          if (auto difference = tiff_part_difference(source, rewritten, extension, page, subifd, nested))
            return difference;
      }
    }
  } catch (const VError& error) {
    // Pixels may be computed as late as the comparison itself, so a libvips failure there is
    // reported as a difference, never as a match.
    return "the pictures could not be compared: " + vips_error_text(error);
  }
  return std::nullopt;
}

}  // namespace yarvo::imaging

#include "imaging/codecs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fd.h"
#include "base/file_system.h"
#include "base/os_error.h"
#include "imaging/container_check.h"
#include "imaging/pixel_limit.h"
#include "platform/vips_runtime.h"

namespace yarvo::imaging {
namespace {

using vips::VImage;
using vips::VError;

struct BlobUnref {
  void operator()(VipsBlob* blob) const { vips_area_unref(reinterpret_cast<VipsArea*>(blob)); }
};
using BlobPtr = std::unique_ptr<VipsBlob, BlobUnref>;

enum class Codec { None, Avif, Jpeg, Png, Gif, Webp, Tiff, Magick, Radiance, OpenExr, Pnm, Qoi, Farbfeld };

struct ExtensionEntry {
  const char* extension;
  Codec codec;
  const char* magick_format;  // the ImageMagick coder for Codec::Magick
};

// The description of a load that failed without one from the library (some loaders only warn).
const char* invalid_text(Codec codec) {
  switch (codec) {
    case Codec::Jpeg: return "not a valid JPEG image";
    case Codec::Png: return "not a valid PNG image";
    case Codec::Gif: return "not a valid GIF image";
    case Codec::Webp: return "not a valid WebP image";
    case Codec::Tiff: return "not a valid TIFF image";
    case Codec::Radiance: return "not a valid Radiance HDR image";
    case Codec::OpenExr: return "not a valid OpenEXR image";
    case Codec::Pnm: return "not a valid PNM image";
    default: return "not a valid image";
  }
}

constexpr ExtensionEntry kExtensions[] = {
    {"jpg", Codec::Jpeg, nullptr},   {"jpeg", Codec::Jpeg, nullptr}, {"jfif", Codec::Jpeg, nullptr},
    {"png", Codec::Png, nullptr},    {"apng", Codec::Png, nullptr},  {"gif", Codec::Gif, nullptr},
    {"webp", Codec::Webp, nullptr},  {"tif", Codec::Tiff, nullptr},  {"tiff", Codec::Tiff, nullptr},
    {"bmp", Codec::Magick, "BMP"},   {"ico", Codec::Magick, "ICO"},  {"tga", Codec::Magick, "TGA"},
    {"dds", Codec::Magick, "DDS"},   {"pam", Codec::Magick, "PAM"},  {"hdr", Codec::Radiance, nullptr},
    {"exr", Codec::OpenExr, nullptr}, {"pbm", Codec::Pnm, nullptr},  {"pgm", Codec::Pnm, nullptr},
    {"ppm", Codec::Pnm, nullptr},    {"pnm", Codec::Pnm, nullptr},   {"qoi", Codec::Qoi, nullptr},
    {"ff", Codec::Farbfeld, nullptr}, {"avif", Codec::Avif, nullptr},
};

const ExtensionEntry* find_extension(const std::string& extension) {
  for (const auto& entry : kExtensions)
    if (extension == entry.extension) return &entry;
  return nullptr;
}

constexpr const char* kAvifRefusal = "AVIF images have no decoder";

vips::VOption* loader_options(const LoadRequest& request) {
  auto* options = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  if (request.sequential) return options->set("access", VIPS_ACCESS_SEQUENTIAL);
  // Whole images stay in memory, however large (never in a temporary file on disk).
  return options->set("access", VIPS_ACCESS_RANDOM)->set("memory", true);
}

// Radiance images arrive packed; everything else works on plain pixels.
VImage unpacked(const VImage& image) {
  if (image.coding() == VIPS_CODING_NONE) return image;
  VipsImage* out = nullptr;
  if (vips_image_decode(image.get_image(), &out) != 0) throw VError();
  return VImage(out);
}

// The image as opened, or the refusal of one larger than the pixel limit, thrown as the
// library's own failures are.
VImage within_limit(const VImage& image) {
  if (auto refusal = pixel_limit_refusal(image.width(), image.height())) throw VError(*refusal);
  return image;
}

// Decodes every pixel now, so that a damaged file fails here and not when it is written: the
// first pixel asked of a loader opened for random access makes it decode the whole image into
// memory, which every later step reads without another copy. The result is turned upright.
VImage whole_and_upright(const VImage& image) {
  VImage whole = unpacked(image);
  vips::VRegion::new_from_image(whole).prepare(0, 0, 1, 1);
  return upright(whole);
}

// Loads an OpenEXR image held in memory: its loader reads only named files, so the bytes go to
// an anonymous in-memory file (never to disk) that the loader opens through /proc.
VImage load_exr_bytes(const Bytes& data) {
  Fd memfd(::memfd_create("yarvo-exr", MFD_CLOEXEC));
  if (memfd.get() < 0) throw VError("openexrload: " + os_error_text(errno));
  if (int error = write_all(memfd.get(), data.data(), data.size()))
    throw VError("openexrload: " + os_error_text(error));
  std::string name = "/proc/self/fd/" + std::to_string(memfd.get());
  return whole_and_upright(within_limit(VImage::openexrload(name.c_str())));
}

bool starts_with(const Bytes& data, std::string_view prefix, std::size_t at = 0) {
  return data.size() >= at + prefix.size() &&
         std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::string path_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool is_heic_path(std::string_view path) {
  const std::string extension = path_extension(path);
  return extension == "heic" || extension == "heif";
}

bool shrinks_on_load(const std::string& extension) {
  const ExtensionEntry* entry = find_extension(extension);
  return entry && (entry->codec == Codec::Jpeg || entry->codec == Codec::Webp);
}

namespace {

// The error text of a source that could not be opened: a folder keeps the system's own text.
std::string source_error_text(const SourceFile& source) {
  return source.is_directory ? os_error_text(EISDIR) : *source.error;
}

// A loader that reads a named file is given the name of our own descriptor, so that it opens
// the file we examined and not whatever the path names by the time it reads. The image holds a
// duplicate of the descriptor for as long as it lives, since a loader may reopen the name.
struct HeldName {
  Fd fd;
  std::string name;
};

HeldName hold_descriptor(int fd) {
  HeldName held{Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), {}};
  if (held.fd.get() < 0) throw VError("open: " + os_error_text(errno));
  held.name = "/proc/self/fd/" + std::to_string(held.fd.get());
  return held;
}

VImage keeping(VImage image, HeldName held) {
  auto* fd = new Fd(std::move(held.fd));
  g_signal_connect(image.get_image(), "close",
                   G_CALLBACK(+[](VipsImage*, gpointer data) { delete static_cast<Fd*>(data); }), fd);
  return image;
}

VImage load_named(Codec codec, const ExtensionEntry& entry, int fd, const LoadRequest& request) {
  HeldName held = hold_descriptor(fd);
  const char* name = held.name.c_str();
  VImage image;
  switch (codec) {
    case Codec::Jpeg: {
      auto* options = loader_options(request);
      if (request.shrink > 1) options->set("shrink", request.shrink);
      image = VImage::jpegload(name, options);
      break;
    }
    case Codec::Webp: {
      auto* options = loader_options(request);
      if (request.shrink > 1) options->set("scale", 1.0 / request.shrink);
      if (request.page > 0) options->set("page", request.page);
      image = VImage::webpload(name, options);
      break;
    }
    case Codec::Png: image = VImage::pngload(name, loader_options(request)); break;
    case Codec::Gif: image = VImage::gifload(name, loader_options(request)); break;
    case Codec::Tiff: {
      auto* options = loader_options(request);
      if (request.page > 0) options->set("page", request.page);
      if (request.subifd >= 0) options->set("subifd", request.subifd);
      image = VImage::tiffload(name, options);
      break;
    }
    case Codec::Radiance: image = VImage::radload(name, loader_options(request)); break;
    case Codec::OpenExr: image = VImage::openexrload(name, loader_options(request)); break;
    case Codec::Pnm: image = VImage::ppmload(name, loader_options(request)); break;
    case Codec::Magick: {
      // The coder prefix makes ImageMagick read the named format, whatever the content.
      const std::string forced = std::string(entry.magick_format) + ":" + held.name;
      image = VImage::magickload(forced.c_str(), loader_options(request));
      break;
    }
    default: throw VError("unsupported image format");
  }
  return keeping(std::move(image), std::move(held));
}

}  // namespace

Decoded open_by_extension(const std::string& path, const std::string& extension,
                          const LoadRequest& request) {
  if (!ensure_vips()) return Decoded::fail("the image library could not start");
  const SourceFile source = open_source_file(path);
  if (source.error) return Decoded::fail(source_error_text(source));
  return open_by_extension(source, extension, request);
}

Decoded open_by_extension(const SourceFile& source, const std::string& extension,
                          const LoadRequest& request) {
  if (!ensure_vips()) return Decoded::fail("the image library could not start");
  if (source.error) return Decoded::fail(source_error_text(source));
  const ExtensionEntry* entry = find_extension(extension);
  if (!entry)
    return Decoded::fail(extension.empty() ? "the file name has no image extension"
                                           : "unsupported image format: " + extension);
  const Codec codec = entry->codec;
  if (codec == Codec::Avif || codec == Codec::None) return Decoded::fail(kAvifRefusal);
  if (source.st.st_size == 0) return Decoded::fail("the file is empty");
  try {
    if (codec == Codec::Qoi || codec == Codec::Farbfeld) {
      std::vector<std::uint8_t> bytes;
      if (::lseek(source.fd.get(), 0, SEEK_SET) < 0) return Decoded::fail(os_error_text(errno));
      if (int error = read_all(source.fd.get(), bytes)) return Decoded::fail(os_error_text(error));
      return codec == Codec::Qoi ? decode_qoi(bytes.data(), bytes.size())
                                 : decode_farbfeld(bytes.data(), bytes.size());
    }
    // A JPEG cut short is refused as a whole: its decoder would otherwise fill the missing part
    // with grey, or fail on some runs and not on others.
    if (codec == Codec::Jpeg)
      if (auto refusal = container_refusal("jpg", source.fd.get(), static_cast<std::uint64_t>(source.st.st_size)))
        return Decoded::fail(*refusal);
    VImage image = load_named(codec, *entry, source.fd.get(), request);
    if (codec == Codec::Radiance) image = unpacked(image);
    // A shrinking load reports the reduced size; the limit is judged on the first, whole one.
    if (request.shrink <= 1)
      if (auto refusal = pixel_limit_refusal(image.width(), image.height())) return Decoded::fail(*refusal);
    return Decoded::ok(image);
  } catch (const VError& error) {
    return Decoded::fail(vips_error_text(error, invalid_text(codec)));
  }
}

Decoded decode_by_extension(const std::string& path, const std::string& extension) {
  return decode_by_extension(open_source_file(path), extension);
}

Decoded decode_by_extension(const SourceFile& source, const std::string& extension,
                            const LoadRequest& request) {
  Decoded opened = open_by_extension(source, extension, request);
  if (!opened.image) return opened;
  try {
    return Decoded::ok(whole_and_upright(*opened.image));
  } catch (const VError& error) {
    const ExtensionEntry* entry = find_extension(extension);
    return Decoded::fail(vips_error_text(error, invalid_text(entry ? entry->codec : Codec::None)));
  }
}

Decoded decode_by_content(const Bytes& data) {
  if (!ensure_vips()) return Decoded::fail("the image library could not start");
  if (data.empty()) return Decoded::fail("empty image data");
  const auto source = [&] { return vips::VSource::new_from_memory(data.data(), data.size()); };
  const auto blob = [&] { return BlobPtr(vips_blob_new(nullptr, data.data(), data.size())); };
  const LoadRequest whole;
  try {
    if (starts_with(data, "\xff\xd8\xff"))
      return Decoded::ok(whole_and_upright(within_limit(VImage::jpegload_source(source(), loader_options(whole)))));
    if (starts_with(data, "\x89PNG\r\n\x1a\n"))
      return Decoded::ok(whole_and_upright(within_limit(VImage::pngload_source(source(), loader_options(whole)))));
    if (starts_with(data, "GIF87a") || starts_with(data, "GIF89a"))
      return Decoded::ok(whole_and_upright(within_limit(VImage::gifload_source(source(), loader_options(whole)))));
    if (starts_with(data, "RIFF") && starts_with(data, "WEBP", 8))
      return Decoded::ok(whole_and_upright(within_limit(VImage::webpload_source(source(), loader_options(whole)))));
    if (starts_with(data, std::string_view("II*\0", 4)) || starts_with(data, std::string_view("MM\0*", 4)) ||
        starts_with(data, std::string_view("II+\0", 4)) || starts_with(data, std::string_view("MM\0+", 4)))
      return Decoded::ok(whole_and_upright(within_limit(VImage::tiffload_source(source(), loader_options(whole)))));
    if (starts_with(data, "#?RADIANCE") || starts_with(data, "#?RGBE"))
      return Decoded::ok(whole_and_upright(within_limit(VImage::radload_source(source(), loader_options(whole)))));
    if (starts_with(data, "v/1\x01")) return Decoded::ok(load_exr_bytes(data));
    if (data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
      return Decoded::ok(whole_and_upright(within_limit(VImage::ppmload_source(source(), loader_options(whole)))));
    if (starts_with(data, "BM") || starts_with(data, std::string_view("\0\0\1\0", 4)) ||
        starts_with(data, "DDS ") || starts_with(data, "P7")) {
      BlobPtr bytes = blob();
      return Decoded::ok(whole_and_upright(within_limit(VImage::magickload_buffer(bytes.get(), loader_options(whole)))));
    }
    if (has_qoi_signature(data.data(), data.size())) {
      Decoded decoded = decode_qoi(data.data(), data.size());
      if (decoded.image) decoded.image = upright(*decoded.image);
      return decoded;
    }
    if (has_farbfeld_signature(data.data(), data.size())) return decode_farbfeld(data.data(), data.size());
    if (starts_with(data, "ftypavif", 4) || starts_with(data, "ftypavis", 4)) return Decoded::fail(kAvifRefusal);
  } catch (const VError& error) {
    return Decoded::fail(vips_error_text(error, "the image data could not be decoded"));
  }
  return Decoded::fail("unrecognised image format");
}

VImage upright(const VImage& image) {
  return image.autorot();
}

VImage to_rgb8(const VImage& image) {
  VImage x = unpacked(image);
  if (x.format() == VIPS_FORMAT_UCHAR && x.bands() == 3 &&
      x.interpretation() == VIPS_INTERPRETATION_sRGB)
    return x;
  try {
    x = x.colourspace(VIPS_INTERPRETATION_sRGB);
  } catch (const VError&) {
    // No colour route from this interpretation: treat the first band(s) as grey or RGB.
    vips_error_clear();
    if (x.format() == VIPS_FORMAT_USHORT) x = (x >> 8);
  }
  if (x.bands() >= 3) x = x.extract_band(0, VImage::option()->set("n", 3));
  else {
    VImage grey = x.extract_band(0);
    x = VImage::bandjoin({grey, grey, grey});
  }
  if (x.format() != VIPS_FORMAT_UCHAR) x = x.cast(VIPS_FORMAT_UCHAR);
  return x.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace yarvo::imaging

#include "imaging/heic_rendition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/file_system.h"
#include "base/os_error.h"
#include "imaging/codecs.h"
#include "imaging/hevc_decoder.h"
#include "imaging/thumbnails.h"
#include "platform/vips_runtime.h"

namespace yarvo::imaging {
namespace {

constexpr std::string_view kStampPrefix = "yarvo-source ";

std::string shortest(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::optional<SourceStamp> parse_stamp(std::string_view text) {
  if (text.substr(0, kStampPrefix.size()) != kStampPrefix) return std::nullopt;
  const std::string rest(text.substr(kStampPrefix.size()));
  const std::size_t space = rest.find(' ');
  if (space == std::string::npos) return std::nullopt;
  const std::string size_text = rest.substr(0, space), time_text = rest.substr(space + 1);
  char* end = nullptr;
  const double size = std::strtod(size_text.c_str(), &end);
  if (size_text.empty() || *end || size < 0) return std::nullopt;
  const double time = std::strtod(time_text.c_str(), &end);
  if (time_text.empty() || *end) return std::nullopt;
  return SourceStamp{static_cast<std::uint64_t>(size), time};
}

Bytes encode_jpeg(const vips::VImage& image) {
  VipsBlob* blob = to_rgb8(image).jpegsave_buffer(vips::VImage::option()
                                                     ->set("Q", kRenditionQuality)
                                                     ->set("strip", true)
                                                     ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
  std::size_t size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  Bytes out(bytes, bytes + size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}


constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::string_view kPngStampKeyword = "Comment";

bool is_png(const Bytes& data) {
  return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

std::uint32_t read_u32(const Bytes& data, std::size_t at) {
  return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
         (std::uint32_t(data[at + 2]) << 8) | std::uint32_t(data[at + 3]);
}

void put_u32(Bytes& out, std::uint32_t value) {
  out.insert(out.end(), {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// The CRC-32 that closes every PNG chunk, over its type and data.
std::uint32_t png_crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

Bytes add_png_stamp(const Bytes& png, const SourceStamp& stamp) {
  // The first chunk is the header; the stamp follows it.
  if (png.size() < 8 + 12) return png;
  const std::size_t header_end = 8 + 12 + std::size_t(read_u32(png, 8));
  if (header_end > png.size()) return png;
  // Type, keyword, a NUL and the stamp's text: what the chunk's CRC covers.
  std::string chunk = "tEXt";
  chunk += kPngStampKeyword;
  chunk += '\0';
  chunk += stamp_text(stamp);
  const auto* chunk_bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
  Bytes out(png.begin(), png.begin() + static_cast<long>(header_end));
  put_u32(out, static_cast<std::uint32_t>(chunk.size() - 4));
  out.insert(out.end(), chunk_bytes, chunk_bytes + chunk.size());
  put_u32(out, png_crc(chunk_bytes, chunk.size()));
  out.insert(out.end(), png.begin() + static_cast<long>(header_end), png.end());
  return out;
}

std::optional<SourceStamp> read_png_stamp(const Bytes& png) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::size_t length = read_u32(png, at);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    if (type == "IDAT" || type == "IEND") return std::nullopt;
    if (type == "tEXt") {
      const std::string_view data(reinterpret_cast<const char*>(png.data() + at + 8), length);
      const std::size_t nul = data.find('\0');
      if (nul != std::string_view::npos && data.substr(0, nul) == kPngStampKeyword)
        if (auto stamp = parse_stamp(data.substr(nul + 1))) return stamp;
    }
    at += 12 + length;
  }
  return std::nullopt;
}

std::optional<SourceStamp> read_jpeg_stamp(const Bytes& jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xda || marker == 0xd9) return std::nullopt;
    const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    if (marker == 0xfe) {
      const auto* text = reinterpret_cast<const char*>(jpeg.data() + at + 4);
      if (auto stamp = parse_stamp(std::string_view(text, length - 2))) return stamp;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

bool is_deep(const vips::VImage& image) {
  const VipsBandFormat format = image.format();
  return format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_CHAR;
}

RenditionFormat format_for(const vips::VImage& image) {
  return image.has_alpha() || is_deep(image) ? RenditionFormat::Png : RenditionFormat::Jpeg;
}

// A lossless PNG: grey stays grey, alpha stays, samples deeper than 8 bits become 16 bits.
Bytes encode_png(const vips::VImage& image) {
  const bool deep = is_deep(image);
  const bool grey = image.bands() - (image.has_alpha() ? 1 : 0) == 1;
  vips::VImage x = image;
  try {
    x = x.colourspace(grey ? (deep ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                           : (deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB));
  } catch (const vips::VError&) {
    // An interpretation without a conversion (multiband): the samples are taken as they are.
  }
  if (x.bands() > 4) x = x.extract_band(0, vips::VImage::option()->set("n", 4));
  x = x.cast(deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
  // Speed matters more than size for a cache file read back at once.
  VipsBlob* blob = x.pngsave_buffer(vips::VImage::option()
                                        ->set("compression", 1)
                                        ->set("strip", true)
                                        ->set("bitdepth", deep ? 16 : 8));
  std::size_t size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  Bytes out(bytes, bytes + size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

const char* extension_of(RenditionFormat format) { return format == RenditionFormat::Png ? ".png" : ".jpg"; }

// The source's stamp, or the text that says why it cannot be examined.
std::optional<std::string> examine(const std::string& source, SourceStamp& stamp) {
  struct stat st{};
  if (has_nul(source) || ::stat(source.c_str(), &st) != 0)
    return "Cannot examine " + source + ": " + os_error_text(has_nul(source) ? EINVAL : errno);
  if (!S_ISREG(st.st_mode)) return "Cannot read " + source + ": " + kNotRegularFileText;
  stamp = {static_cast<std::uint64_t>(st.st_size), modified_ms(st)};
  return std::nullopt;
}

// The cache file of that format when its stamp still matches the source.
bool reuse(const std::string& cacheDir, const std::string& source, RenditionFormat format,
           const SourceStamp& current, Rendition& out) {
  Bytes cached;
  if (read_whole_file(rendition_path(cacheDir, source, format), cached, FileKinds::RegularOnly) != 0 ||
      read_stamp(cached) != current)
    return false;
  out.jpeg = std::move(cached);
  out.format = format;
  out.reused = true;
  return true;
}


}  // namespace

std::string stamp_text(const SourceStamp& stamp) {
  return std::string(kStampPrefix) + std::to_string(stamp.size) + " " + shortest(stamp.mtime_ms);
}

Bytes add_stamp(const Bytes& picture, const SourceStamp& stamp) {
  if (is_png(picture)) return add_png_stamp(picture, stamp);
  const Bytes& jpeg = picture;
  if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return jpeg;
  std::size_t at = 2;
  if (jpeg[2] == 0xff && jpeg[3] == 0xe0 && jpeg.size() >= 6) {
    const std::size_t end = 4 + ((std::size_t(jpeg[4]) << 8) | jpeg[5]);
    if (end <= jpeg.size()) at = end;
  }
  const std::string text = stamp_text(stamp);
  const std::size_t length = text.size() + 2;
  Bytes out;
  out.reserve(jpeg.size() + 2 + length);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<long>(at));
  out.insert(out.end(), {0xff, 0xfe, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
  return out;
}

std::optional<SourceStamp> read_stamp(const Bytes& picture) {
  return is_png(picture) ? read_png_stamp(picture) : read_jpeg_stamp(picture);
}

std::string rendition_path(const std::string& cacheDir, const std::string& source, RenditionFormat format) {
  const std::string name = path_hash(source) + extension_of(format);
  if (cacheDir.empty()) return name;
  return cacheDir.back() == '/' ? cacheDir + name : cacheDir + "/" + name;
}

// The cache is a convenience: when it cannot be written, the rendition is still answered.
void keep_rendition(const std::string& cacheDir, const std::string& source, const Rendition& rendition) {
  if (rendition.error || rendition.reused || rendition.jpeg.empty()) return;
  if (create_folders(cacheDir) != 0) return;
  replace_file_atomically(rendition_path(cacheDir, source, rendition.format), rendition.jpeg.data(),
                          rendition.jpeg.size());
  const RenditionFormat other = rendition.format == RenditionFormat::Png ? RenditionFormat::Jpeg : RenditionFormat::Png;
  ::unlink(rendition_path(cacheDir, source, other).c_str());
}

Rendition heic_rendition(const std::string& source, const std::string& cacheDir, CacheWrite write) {
  Rendition out;
  SourceStamp current;
  if ((out.error = examine(source, current))) return out;
  if (reuse(cacheDir, source, RenditionFormat::Jpeg, current, out)) return out;
  if (!ensure_vips()) {
    out.error = "The image library could not start";
    return out;
  }
  use_threaded_hevc_decoder();
  try {
    const vips::VImage picture = vips::VImage::heifload(
        source.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    out.jpeg = add_stamp(encode_jpeg(picture), current);
  } catch (const vips::VError& error) {
    out.error = "Cannot decode " + source + ": " + vips_error_text(error);
    return out;
  }
  if (write == CacheWrite::Now) keep_rendition(cacheDir, source, out);
  return out;
}

Rendition picture_rendition(const std::string& source, const std::string& cacheDir, CacheWrite write) {
  const std::string extension = path_extension(source);
  if (extension == "heic" || extension == "heif") return heic_rendition(source, cacheDir, write);
  Rendition out;
  SourceStamp current;
  if ((out.error = examine(source, current))) return out;
  if (reuse(cacheDir, source, RenditionFormat::Jpeg, current, out) ||
      reuse(cacheDir, source, RenditionFormat::Png, current, out))
    return out;
  Decoded decoded = decode_by_extension(source, extension);
  if (!decoded.image) {
    out.error = "Cannot decode " + source + ": " + decoded.error;
    return out;
  }
  try {
    out.format = format_for(*decoded.image);
    out.jpeg = add_stamp(out.format == RenditionFormat::Png ? encode_png(*decoded.image) : encode_jpeg(*decoded.image),
                         current);
  } catch (const vips::VError& error) {
    out.error = "Cannot decode " + source + ": " + vips_error_text(error);
    return out;
  }
  if (write == CacheWrite::Now) keep_rendition(cacheDir, source, out);
  return out;
}

}  // namespace yarvo::imaging

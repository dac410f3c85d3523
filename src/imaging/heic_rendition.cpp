#include "imaging/heic_rendition.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/file_system.h"
#include "base/os_error.h"
#include "imaging/codecs.h"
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

}  // namespace

std::string stamp_text(const SourceStamp& stamp) {
  return std::string(kStampPrefix) + std::to_string(stamp.size) + " " + shortest(stamp.mtime_ms);
}

Bytes add_stamp(const Bytes& jpeg, const SourceStamp& stamp) {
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

std::optional<SourceStamp> read_stamp(const Bytes& jpeg) {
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

std::string rendition_path(const std::string& cacheDir, const std::string& source) {
  const std::string name = path_hash(source) + ".jpg";
  if (cacheDir.empty()) return name;
  return cacheDir.back() == '/' ? cacheDir + name : cacheDir + "/" + name;
}

Rendition heic_rendition(const std::string& source, const std::string& cacheDir) {
  Rendition out;
  struct stat st{};
  if (has_nul(source) || ::stat(source.c_str(), &st) != 0) {
    out.error = "Cannot examine " + source + ": " + os_error_text(has_nul(source) ? EINVAL : errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "Cannot read " + source + ": " + kNotRegularFileText;
    return out;
  }
  const SourceStamp current{static_cast<std::uint64_t>(st.st_size), modified_ms(st)};
  const std::string target = rendition_path(cacheDir, source);

  Bytes cached;
  if (read_whole_file(target, cached, FileKinds::RegularOnly) == 0 && read_stamp(cached) == current) {
    out.jpeg = std::move(cached);
    out.reused = true;
    return out;
  }

  if (!ensure_vips()) {
    out.error = "The image library could not start";
    return out;
  }
  try {
    const vips::VImage picture = vips::VImage::heifload(
        source.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    out.jpeg = add_stamp(encode_jpeg(picture), current);
  } catch (const vips::VError& error) {
    out.error = "Cannot decode " + source + ": " + vips_error_text(error);
    return out;
  }
  // The cache is a convenience: when it cannot be written, the rendition is still answered.
  if (create_folders(cacheDir) == 0) replace_file_atomically(target, out.jpeg.data(), out.jpeg.size());
  return out;
}

}  // namespace yarvo::imaging

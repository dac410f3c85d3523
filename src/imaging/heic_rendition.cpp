#include "imaging/heic_rendition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "base/file_system.h"
#include "base/os_error.h"
#include "imaging/codecs.h"
#include "imaging/heif_picture.h"
#include "imaging/hevc_decoder.h"
#include "imaging/thumbnails.h"
#include "platform/allocator.h"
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

Bytes blob_bytes(VipsBlob* blob) {
  std::size_t size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  Bytes out(bytes, bytes + size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

Bytes encode_jpeg_once(const vips::VImage& rgb) {
  return blob_bytes(rgb.jpegsave_buffer(vips::VImage::option()
                                            ->set("Q", kRenditionQuality)
                                            ->set("strip", true)
                                            ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)));
}

// Where the segments before the scan end and its coded data begins, in a JPEG as libjpeg writes
// it: markers with lengths from SOI to SOS, coded data up to the EOI that closes the file.
struct JpegParts {
  std::size_t sof = 0;         // the frame header's marker
  std::size_t sos = 0;         // the scan header's marker
  std::size_t data = 0;        // the first byte of coded data
  std::size_t data_end = 0;    // the EOI marker
};

std::optional<JpegParts> jpeg_parts(const Bytes& jpeg) {
  if (jpeg.size() < 6 || jpeg[0] != 0xff || jpeg[1] != 0xd8 || jpeg[jpeg.size() - 2] != 0xff ||
      jpeg[jpeg.size() - 1] != 0xd9)
    return std::nullopt;
  JpegParts parts;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
    const std::uint8_t marker = jpeg[at + 1];
    const std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    if (marker == 0xc0) parts.sof = at;
    if (marker == 0xdd) return std::nullopt;  // a restart interval of its own
    if (marker == 0xda) {
      if (!parts.sof) return std::nullopt;
      parts.sos = at;
      parts.data = at + 2 + length;
      parts.data_end = jpeg.size() - 2;
      return parts;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Rows of 16 pixels: the height of one row of blocks of a JPEG whose colour is halved both ways.
constexpr int kMcuSize = 16;
// Below this many pixels one encoder is quick enough.
constexpr std::uint64_t kStripPixels = 2'000'000;

// The JPEG of an 8-bit RGB picture at kRenditionQuality, colour halved both ways. A large picture
// is encoded in horizontal strips side by side, each a whole number of block rows, and the
// strips' coded data joined into one scan with restart markers between them: the file decodes to
// the same pixels as one encoder's, which needs several times longer.
Bytes encode_jpeg(const vips::VImage& image) {
  vips::VImage rgb = to_rgb8(image);
  const int width = rgb.width(), height = rgb.height();
  const int mcus_per_row = (width + kMcuSize - 1) / kMcuSize;
  const int strips_wanted = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
  if (std::uint64_t(width) * height < kStripPixels || strips_wanted < 2 || mcus_per_row > 0xffff)
    return encode_jpeg_once(rgb);
  // The restart interval counts blocks and must fit in 16 bits.
  const int block_rows = (height + kMcuSize - 1) / kMcuSize;
  const int rows_per_strip = std::min((block_rows + strips_wanted - 1) / strips_wanted, 0xffff / mcus_per_row);
  const int strip_height = rows_per_strip * kMcuSize;
  const int strips = (height + strip_height - 1) / strip_height;
  if (strips < 2) return encode_jpeg_once(rgb);

  rgb = rgb.copy_memory();
  std::vector<Bytes> coded(static_cast<std::size_t>(strips));
  std::vector<std::exception_ptr> failures(coded.size());
  std::vector<std::thread> threads;
  for (int i = 0; i < strips; ++i)
    threads.emplace_back([&, i] {
      try {
        const int top = i * strip_height;
        coded[i] = encode_jpeg_once(rgb.crop(0, top, width, std::min(strip_height, height - top)));
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);

  std::vector<JpegParts> parts;
  for (const auto& strip : coded) {
    auto found = jpeg_parts(strip);
    if (!found) return encode_jpeg_once(rgb);
    parts.push_back(*found);
  }
  const Bytes& first = coded[0];
  Bytes out;
  std::size_t total = first.size();
  for (std::size_t i = 1; i < coded.size(); ++i) total += parts[i].data_end - parts[i].data + 2;
  out.reserve(total + 8);
  // The headers of the first strip, its frame header given the whole height, then the interval.
  out.insert(out.end(), first.begin(), first.begin() + static_cast<long>(parts[0].sos));
  out[parts[0].sof + 5] = static_cast<std::uint8_t>(height >> 8);
  out[parts[0].sof + 6] = static_cast<std::uint8_t>(height);
  const int interval = rows_per_strip * mcus_per_row;
  out.insert(out.end(), {0xff, 0xdd, 0x00, 0x04, static_cast<std::uint8_t>(interval >> 8),
                         static_cast<std::uint8_t>(interval)});
  out.insert(out.end(), first.begin() + static_cast<long>(parts[0].sos),
             first.begin() + static_cast<long>(parts[0].data_end));
  for (std::size_t i = 1; i < coded.size(); ++i) {
    out.insert(out.end(), {0xff, static_cast<std::uint8_t>(0xd0 + (i - 1) % 8)});
    out.insert(out.end(), coded[i].begin() + static_cast<long>(parts[i].data),
               coded[i].begin() + static_cast<long>(parts[i].data_end));
  }
  out.insert(out.end(), {0xff, 0xd9});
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
  return blob_bytes(x.pngsave_buffer(vips::VImage::option()
                                         ->set("compression", 1)
                                         ->set("strip", true)
                                         ->set("bitdepth", deep ? 16 : 8)));
}

const char* extension_of(RenditionFormat format) { return format == RenditionFormat::Png ? ".png" : ".jpg"; }

// The boxes directly inside [from, to) of an ISO media file: calls `each(type, body, body_end)`
// until it answers false. A box whose size runs past the end stops the walk.
template <typename Each>
void each_box(Bytes& data, std::size_t from, std::size_t to, Each each) {
  std::size_t at = from;
  while (at + 8 <= to) {
    std::uint64_t size = read_u32(data, at);
    std::size_t header = 8;
    if (size == 1) {
      if (at + 16 > to) return;
      size = (std::uint64_t(read_u32(data, at + 8)) << 32) | read_u32(data, at + 12);
      header = 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < header || size > to - at) return;
    const std::string_view type(reinterpret_cast<const char*>(data.data() + at + 4), 4);
    if (!each(type, at + header, at + static_cast<std::size_t>(size))) return;
    at += static_cast<std::size_t>(size);
  }
}

// The rendition is an opaque JPEG: a HEIF file's auxiliary pictures (alpha, depth) are unlinked
// from their main picture, so that libheif decodes the main picture alone; an alpha picture is a
// second full-size HEVC picture. Their references are renamed to a type libheif does not know.
// Premultiplied colours are left as they are, with their alpha.
void unlink_auxiliary_pictures(Bytes& heif) {
  std::vector<std::size_t> links;
  bool premultiplied = false;
  each_box(heif, 0, heif.size(), [&](std::string_view type, std::size_t body, std::size_t end) {
    if (type != "meta") return true;
    // A full box: version and flags before its boxes.
    each_box(heif, body + 4, end, [&](std::string_view inner, std::size_t ibody, std::size_t iend) {
      if (inner != "iref") return true;
      each_box(heif, ibody + 4, iend, [&](std::string_view reference, std::size_t rbody, std::size_t) {
        if (reference == "auxl") links.push_back(rbody - 4);
        if (reference == "prem") premultiplied = true;
        return true;
      });
      return false;
    });
    return false;
  });
  if (premultiplied) return;
  for (const std::size_t at : links) std::memcpy(heif.data() + at, "xaux", 4);
}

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

std::optional<SourceStamp> source_stamp(const std::string& source) {
  SourceStamp stamp;
  if (examine(source, stamp)) return std::nullopt;
  return stamp;
}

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

Rendition heic_rendition(const std::string& source, const std::string& cacheDir, CacheWrite write,
                         const DecodedPictureUse& alongside) {
  const platform::ImageWork work;
  Rendition out;
  SourceStamp current;
  if ((out.error = examine(source, current))) return out;
  if (reuse(cacheDir, source, RenditionFormat::Jpeg, current, out)) return out;
  if (!ensure_vips()) {
    out.error = "The image library could not start";
    return out;
  }
  use_threaded_hevc_decoder();
  Bytes data;
  if (const int error = read_whole_file(source, data, FileKinds::RegularOnly); error != 0) {
    out.error = "Cannot read " + source + ": " + (error == kNotRegularFile ? kNotRegularFileText : os_error_text(error));
    return out;
  }
  unlink_auxiliary_pictures(data);
  const HeifRgb decoded = decode_heif_rgb(data);
  if (decoded.error) {
    out.error = "Cannot decode " + source + ": " + *decoded.error;
    return out;
  }
  {
    // Whatever else the decoded picture is wanted for is made while the JPEG is encoded; the
    // thread is joined before the picture goes, however the encoding ends.
    std::jthread beside;
    if (alongside) beside = std::jthread([&] { alongside(decoded.picture); });
    try {
      out.jpeg = add_stamp(encode_jpeg(decoded.picture), current);
    } catch (const vips::VError& error) {
      out.error = "Cannot decode " + source + ": " + vips_error_text(error);
    }
  }
  if (out.error) return out;
  if (write == CacheWrite::Now) keep_rendition(cacheDir, source, out);
  return out;
}

Rendition picture_rendition(const std::string& source, const std::string& cacheDir, CacheWrite write) {
  if (is_heic_path(source)) return heic_rendition(source, cacheDir, write);
  const std::string extension = path_extension(source);
  const platform::ImageWork work;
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

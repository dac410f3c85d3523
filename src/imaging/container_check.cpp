#include "imaging/container_check.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace yarvo::imaging {
namespace {

enum class Kind { Jpeg, Png, Tiff, Webp, Jxl, Heif, Unknown };

Kind kind_of(const std::string& extension) {
  if (extension == "jpg" || extension == "jpeg") return Kind::Jpeg;
  if (extension == "png") return Kind::Png;
  if (extension == "tif" || extension == "tiff") return Kind::Tiff;
  if (extension == "webp") return Kind::Webp;
  if (extension == "jxl") return Kind::Jxl;
  if (extension == "heic" || extension == "heif" || extension == "hif" || extension == "avif") return Kind::Heif;
  return Kind::Unknown;
}

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Jpeg: return "JPEG";
    case Kind::Png: return "PNG";
    case Kind::Tiff: return "TIFF";
    case Kind::Webp: return "WebP";
    case Kind::Jxl: return "JPEG XL";
    case Kind::Heif: return "HEIF";
    default: return "image";
  }
}

// Reading with bounds: every read either fills the buffer or reports the end of the data.
class Reader {
 public:
  Reader(std::uint64_t size, const ReadAt& read) : size_(size), read_(read) {}
  std::uint64_t size() const { return size_; }
  bool get(std::uint64_t offset, void* out, std::size_t n) const {
    return offset <= size_ && n <= size_ - offset && read_(offset, out, n) == n;
  }

 private:
  std::uint64_t size_;
  const ReadAt& read_;
};

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

enum class Verdict { Whole, Truncated, Inflated, Foreign };

// Markers up to the start of the scan, each segment within the data; then the end-of-image
// marker somewhere after the scan (entropy-coded data never holds FF D9).
Verdict check_jpeg(const Reader& r) {
  std::uint8_t head[4];
  if (!r.get(0, head, 3) || head[0] != 0xff || head[1] != 0xd8 || head[2] != 0xff) return Verdict::Foreign;
  std::uint64_t at = 2;
  for (;;) {
    if (!r.get(at, head, 2)) return Verdict::Truncated;
    if (head[0] != 0xff) return Verdict::Truncated;
    const std::uint8_t marker = head[1];
    if (marker == 0xff) { ++at; continue; }  // fill bytes before a marker
    if (marker == 0xd9) return Verdict::Truncated;  // an end without any image data
    if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) { at += 2; continue; }
    if (!r.get(at + 2, head + 2, 2)) return Verdict::Truncated;
    const std::uint32_t length = be16(head + 2);
    if (length < 2 || at + 2 + length > r.size()) return Verdict::Truncated;
    at += 2 + length;
    if (marker == 0xda) break;
  }
  // Most files end with the marker itself; anything else is searched for it.
  if (r.size() >= at + 2 && r.get(r.size() - 2, head, 2) && head[0] == 0xff && head[1] == 0xd9)
    return Verdict::Whole;
  std::vector<std::uint8_t> buffer(1 << 16);
  bool after_ff = false;
  while (at < r.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), r.size() - at));
    if (!r.get(at, buffer.data(), n)) return Verdict::Truncated;
    for (std::size_t i = 0; i < n; ++i) {
      if (after_ff && buffer[i] == 0xd9) return Verdict::Whole;
      after_ff = buffer[i] == 0xff;
    }
    at += n;
  }
  return Verdict::Truncated;
}

// Chunks from the signature to IEND, each with its length, type and check within the data.
Verdict check_png(const Reader& r) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint8_t head[8];
  if (!r.get(0, head, 8) || std::memcmp(head, kSignature, 8) != 0) return Verdict::Foreign;
  std::uint64_t at = 8;
  for (;;) {
    if (!r.get(at, head, 8)) return Verdict::Truncated;
    const std::uint64_t length = be32(head);
    if (length > 0x7fffffff || at + 12 + length > r.size()) return Verdict::Truncated;
    at += 12 + length;
    if (std::memcmp(head + 4, "IEND", 4) == 0) return Verdict::Whole;
  }
}

// The header, and every directory of the chain with its entries within the data; the image data
// that the directories declare (strips or tiles) must fit in the file: a file whose pieces all
// point at one block would otherwise be rewritten many times over its own size.
Verdict check_tiff(const Reader& r) {
  std::uint8_t head[8];
  if (!r.get(0, head, 8)) return r.size() >= 4 ? Verdict::Truncated : Verdict::Foreign;
  const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
  if (!little && !big) return Verdict::Foreign;
  const auto u16 = [little](const std::uint8_t* p) -> std::uint32_t { return little ? (p[0] | (p[1] << 8)) : be16(p); };
  const auto u32 = [little](const std::uint8_t* p) { return little ? le32(p) : be32(p); };
  constexpr int kMostDirectories = 64;
  std::uint64_t declared = 0;
  std::uint32_t offset = u32(head + 4);
  for (int directory = 0; offset != 0; ++directory) {
    if (directory == kMostDirectories || offset < 8) return Verdict::Truncated;
    std::uint8_t count_bytes[2];
    if (!r.get(offset, count_bytes, 2)) return Verdict::Truncated;
    const std::uint32_t count = u16(count_bytes);
    std::vector<std::uint8_t> entries(std::size_t{count} * 12 + 4);
    if (count == 0 || !r.get(std::uint64_t{offset} + 2, entries.data(), entries.size())) return Verdict::Truncated;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = entries.data() + std::size_t{i} * 12;
      const std::uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
      if (tag != 279 && tag != 325) continue;  // StripByteCounts, TileByteCounts
      const std::uint32_t width = type == 3 ? 2 : type == 4 ? 4 : 0;
      if (width == 0) return Verdict::Truncated;
      const std::uint64_t bytes = std::uint64_t{n} * width;
      std::vector<std::uint8_t> values(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, r.size())));
      if (bytes > r.size()) return Verdict::Truncated;
      if (bytes <= 4) std::memcpy(values.data(), e + 8, bytes);
      else if (!r.get(u32(e + 8), values.data(), values.size())) return Verdict::Truncated;
      for (std::uint32_t k = 0; k < n; ++k) {
        declared += width == 2 ? u16(values.data() + k * 2) : u32(values.data() + k * 4);
        if (declared > r.size()) return Verdict::Inflated;
      }
    }
    offset = u32(entries.data() + std::size_t{count} * 12);
  }
  return Verdict::Whole;
}

// The RIFF header, whose size covers the whole file.
Verdict check_webp(const Reader& r) {
  std::uint8_t head[12];
  if (!r.get(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
    return Verdict::Foreign;
  return std::uint64_t{le32(head + 4)} + 8 <= r.size() ? Verdict::Whole : Verdict::Truncated;
}

// Top-level boxes of an ISO media file, each within the data, the first being `ftyp`.
Verdict check_boxes(const Reader& r, std::uint64_t at) {
  while (at < r.size()) {
    std::uint8_t head[16];
    if (!r.get(at, head, 8)) return Verdict::Truncated;
    std::uint64_t length = be32(head);
    if (length == 1) {
      if (!r.get(at + 8, head + 8, 8)) return Verdict::Truncated;
      length = (std::uint64_t{be32(head + 8)} << 32) | be32(head + 12);
      if (length < 16) return Verdict::Truncated;
    } else if (length == 0) {
      return Verdict::Whole;  // the last box reaches the end of the file
    } else if (length < 8) {
      return Verdict::Truncated;
    }
    if (length > r.size() - at) return Verdict::Truncated;
    at += length;
  }
  return Verdict::Whole;
}

Verdict check_heif(const Reader& r) {
  std::uint8_t head[8];
  if (!r.get(0, head, 8) || std::memcmp(head + 4, "ftyp", 4) != 0) return Verdict::Foreign;
  return check_boxes(r, 0);
}

// A bare codestream, or the container whose signature box comes first.
Verdict check_jxl(const Reader& r) {
  static const std::uint8_t kBox[12] = {0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a};
  std::uint8_t head[12];
  if (r.get(0, head, 2) && head[0] == 0xff && head[1] == 0x0a) return r.size() > 2 ? Verdict::Whole : Verdict::Truncated;
  if (!r.get(0, head, 12) || std::memcmp(head, kBox, 12) != 0) return Verdict::Foreign;
  return check_boxes(r, 0);
}

}  // namespace

std::optional<std::string> container_refusal(const std::string& extension, std::uint64_t size,
                                             const ReadAt& read) {
  const Kind kind = kind_of(extension);
  const Reader reader(size, read);
  Verdict verdict = Verdict::Foreign;
  switch (kind) {
    case Kind::Jpeg: verdict = check_jpeg(reader); break;
    case Kind::Png: verdict = check_png(reader); break;
    case Kind::Tiff: verdict = check_tiff(reader); break;
    case Kind::Webp: verdict = check_webp(reader); break;
    case Kind::Jxl: verdict = check_jxl(reader); break;
    case Kind::Heif: verdict = check_heif(reader); break;
    case Kind::Unknown: return std::nullopt;  // no container the writers know: theirs to refuse
  }
  switch (verdict) {
    case Verdict::Whole: return std::nullopt;
    case Verdict::Truncated: return std::string("the ") + name_of(kind) + " data is truncated";
    case Verdict::Inflated:
      return std::string("the ") + name_of(kind) + " data declares more image data than the file holds";
    case Verdict::Foreign: break;
  }
  return std::string("the content is not ") + name_of(kind) + " data";
}

std::optional<std::string> container_refusal(const std::string& extension, int fd, std::uint64_t size) {
  const ReadAt read = [fd](std::uint64_t offset, void* out, std::size_t n) -> std::size_t {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  };
  return container_refusal(extension, size, read);
}

}  // namespace yarvo::imaging

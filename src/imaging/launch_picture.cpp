#include "imaging/launch_picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "files/listing.h"
#include "imaging/codecs.h"
#include "imaging/pixel_limit.h"

namespace yarvo::imaging {
namespace {

// The extensions the page lists as images (its own list), and those of them whose picture is
// decoded here in full.
constexpr std::array kListedExtensions = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "svg",  "avif", "ico",
                                          "heic", "heif", "tiff", "tif", "cr2",  "nef", "dng",  "arw",
                                          "orf",  "raf",  "rw2",  "pef", "srw"};
constexpr std::array kDecodedExtensions = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "avif", "heic", "heif", "tiff", "tif"};

// Languages whose collation orders plain ASCII as the root collation does (no letter of theirs
// is two ASCII letters, and no ASCII letter moves).
constexpr std::array kRootOrderLanguages = {"en", "fr", "de", "it", "es", "pt", "nl", "ja",
                                            "zh", "ko", "ru", "uk", "el", "pl", "ro", "id"};

// A picture that is not scaled while it is decoded is shown before the page only up to this many
// pixels: a larger one would take longer to decode here than the page takes to start.
constexpr std::uint64_t kUnshrunkPixelLimit = 40'000'000;

// The page's extension of a name: the text after its last ".", or the whole name without one,
// lower-cased.
std::string listed_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

template <std::size_t N>
bool contains(const std::array<const char*, N>& list, std::string_view value) {
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

bool listed_as_image(std::string_view name) { return !name.empty() && contains(kListedExtensions, listed_extension(name)); }

// The root collation's first-level weight of a printable ASCII character: spaces, then
// punctuation and symbols in the root order, digits, letters (either case).
int primary_weight(char c) {
  static constexpr std::string_view kSymbols = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
  if (const auto at = kSymbols.find(c); at != std::string_view::npos) return static_cast<int>(at);
  if (c >= '0' && c <= '9') return 100 + (c - '0');
  if (c >= 'a' && c <= 'z') return 200 + (c - 'a');
  return 200 + (c - 'A');
}

bool printable_ascii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Root collation of two printable ASCII names: letters and symbols first, case only between
// names that are otherwise equal, lower case first.
bool collates_before(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int wa = primary_weight(a[i]), wb = primary_weight(b[i]);
    if (wa != wb) return wa < wb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const bool upper_a = a[i] >= 'A' && a[i] <= 'Z', upper_b = b[i] >= 'A' && b[i] <= 'Z';
    if (upper_a != upper_b) return upper_b;
  }
  return false;
}

bool root_order_language(std::string_view language) {
  const std::string_view primary = language.substr(0, language.find_first_of("-_"));
  return contains(kRootOrderLanguages, primary);
}

}  // namespace

std::optional<std::string> first_image_name(const std::vector<std::string>& names, std::string_view language) {
  if (!root_order_language(language)) return std::nullopt;
  const std::string* first = nullptr;
  for (const auto& name : names) {
    if (!listed_as_image(name)) continue;
    if (!printable_ascii(name)) return std::nullopt;
    if (!first || collates_before(name, *first)) first = &name;
  }
  if (!first) return std::nullopt;
  return *first;
}

bool shown_before_page(std::string_view name) { return contains(kDecodedExtensions, listed_extension(name)); }

int exif_orientation(const std::uint8_t* segment, std::size_t size) {
  static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 6 + 8 || std::memcmp(segment, kExif, 6) != 0) return 1;
  const std::uint8_t* tiff = segment + 6;
  const std::size_t n = size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2); };
  const std::uint32_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return 1;
  const std::uint32_t entries = u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + std::size_t(i) * 12;
    if (at + 12 > n) return 1;
    if (u16(at) != 0x0112) continue;
    // A SHORT held in the entry itself.
    if (u16(at + 2) != 3) return 1;
    const std::uint32_t value = u16(at + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

namespace {

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }
// Warnings pass quietly, except a file that ends before its picture does: refused, as the image
// library refuses it.
void jpeg_quiet(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_failed(cinfo);
}

// Where the stored pixel (x, y) of a w × h picture lands once the picture is turned upright by
// its EXIF orientation.
inline void upright_position(int orientation, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                             std::uint32_t& u, std::uint32_t& v) {
  switch (orientation) {
    case 2: u = w - 1 - x; v = y; break;
    case 3: u = w - 1 - x; v = h - 1 - y; break;
    case 4: u = x; v = h - 1 - y; break;
    case 5: u = y; v = x; break;
    case 6: u = h - 1 - y; v = x; break;
    case 7: u = h - 1 - y; v = w - 1 - x; break;
    case 8: u = y; v = w - 1 - x; break;
    default: u = x; v = y; break;
  }
}

// Resamples rows of RGB as they come (top first) to `to_w` × `to_h`, bilinear, and lays each
// pixel where the orientation turns it: only two source rows are held at a time.
class RowResampler {
 public:
  RowResampler(std::uint32_t from_w, std::uint32_t from_h, std::uint32_t to_w, std::uint32_t to_h, int orientation,
               std::uint32_t* out)
      : from_w_(from_w), from_h_(from_h), to_w_(to_w), to_h_(to_h), orientation_(orientation), out_(out),
        upright_w_(orientation >= 5 ? to_h : to_w), rows_{std::vector<std::uint8_t>(std::size_t(from_w) * 3),
                                                         std::vector<std::uint8_t>(std::size_t(from_w) * 3)} {
    x0_.resize(to_w);
    fx_.resize(to_w);
    for (std::uint32_t i = 0; i < to_w; ++i) {
      const double x = std::clamp((i + 0.5) * from_w / to_w - 0.5, 0.0, double(from_w - 1));
      x0_[i] = static_cast<std::uint32_t>(x);
      fx_[i] = static_cast<int>((x - x0_[i]) * 256);
    }
  }
  // The buffer the next source row is read into.
  std::uint8_t* next_row() { return rows_[read_ % 2].data(); }
  // The row read into next_row() is complete: every output row it completes is made.
  void row_read() {
    ++read_;
    while (made_ < to_h_) {
      const double y = std::clamp((made_ + 0.5) * from_h_ / to_h_ - 0.5, 0.0, double(from_h_ - 1));
      const auto y0 = static_cast<std::uint32_t>(y);
      const std::uint32_t y1 = std::min(y0 + 1, from_h_ - 1);
      if (y1 >= read_) return;  // waits for a row not read yet
      const int fy = static_cast<int>((y - y0) * 256);
      const std::uint8_t* a = rows_[y0 % 2].data();
      const std::uint8_t* b = rows_[y1 % 2].data();
      for (std::uint32_t i = 0; i < to_w_; ++i) {
        const std::size_t p = std::size_t(x0_[i]) * 3;
        const std::size_t q = x0_[i] + 1 < from_w_ ? p + 3 : p;
        const int fx = fx_[i];
        std::uint32_t pixel = 0;
        for (int c = 0; c < 3; ++c) {
          const int top = a[p + c] * (256 - fx) + a[q + c] * fx;
          const int bottom = b[p + c] * (256 - fx) + b[q + c] * fx;
          pixel = (pixel << 8) | static_cast<std::uint32_t>((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
        }
        std::uint32_t u, v;
        upright_position(orientation_, i, made_, to_w_, to_h_, u, v);
        out_[std::size_t(v) * upright_w_ + u] = pixel;
      }
      ++made_;
    }
  }

 private:
  std::uint32_t from_w_, from_h_, to_w_, to_h_;
  int orientation_;
  std::uint32_t* out_;
  std::uint32_t upright_w_;
  std::vector<std::uint8_t> rows_[2];
  std::vector<std::uint32_t> x0_;
  std::vector<int> fx_;
  std::uint32_t read_ = 0;
  std::uint32_t made_ = 0;
};

// The JPEG decoded by libjpeg alone, scaled down while decoding as far as the box allows and
// resampled as its rows come: no image library to start, one thread, no copy of the whole
// photo. False (and `out` untouched) for a JPEG it does not decode to RGB here (CMYK); an error
// for one it cannot decode at all.
bool decode_jpeg(const std::string& path, std::uint32_t box_width, std::uint32_t box_height, LaunchPicture& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    out.error = "Cannot open " + path;
    return true;
  }
  jpeg_decompress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_failed;
  failure.manager.emit_message = jpeg_quiet;
  std::optional<RowResampler> resampler;
  bool decoded = true;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    out.pixels.reset();
    out.error = "Cannot decode " + path;
    return true;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_GRAYSCALE &&
      cinfo.jpeg_color_space != JCS_RGB) {
    decoded = false;
  } else if (auto refusal = pixel_limit_refusal(cinfo.image_width, cinfo.image_height)) {
    out.error = *refusal;
  } else {
    int orientation = 1;
    for (auto* marker = cinfo.marker_list; marker && orientation == 1; marker = marker->next)
      if (marker->marker == JPEG_APP0 + 1) orientation = exif_orientation(marker->data, marker->data_length);
    const bool sideways = orientation >= 5;
    out.natural_width = sideways ? cinfo.image_height : cinfo.image_width;
    out.natural_height = sideways ? cinfo.image_width : cinfo.image_height;
    const FittedSize fit = fitted_in_box(out.natural_width, out.natural_height, std::min(box_width, out.natural_width),
                                         std::min(box_height, out.natural_height));
    const std::uint32_t stored_w = sideways ? fit.height : fit.width;
    const std::uint32_t stored_h = sideways ? fit.width : fit.height;
    unsigned denominator = 1;
    for (unsigned d : {8u, 4u, 2u})
      if (cinfo.image_width / d >= stored_w && cinfo.image_height / d >= stored_h) {
        denominator = d;
        break;
      }
    cinfo.scale_num = 1;
    cinfo.scale_denom = denominator;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = fit.width;
    out.height = fit.height;
    out.pixels = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(fit.width) * fit.height);
    resampler.emplace(cinfo.output_width, cinfo.output_height, stored_w, stored_h, orientation, out.pixels.get());
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW line = resampler->next_row();
      jpeg_read_scanlines(&cinfo, &line, 1);
      resampler->row_read();
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return decoded;
}

}  // namespace

LaunchPicture launch_picture(const std::string& path, std::uint32_t box_width, std::uint32_t box_height,
                             std::string_view language) {
  LaunchPicture out;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    out.error = "The path names nothing";
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    const DirListing listing = read_directory(path);
    std::vector<std::string> names;
    for (const auto& entry : listing.entries) names.push_back(entry.name);
    const auto first = first_image_name(names, language);
    if (!first) {
      out.error = "The folder's first photo is not known";
      return out;
    }
    out.path = path + (path.ends_with('/') ? "" : "/") + *first;
    if (::stat(out.path.c_str(), &st) != 0) {
      out.error = "The photo cannot be read";
      return out;
    }
  } else {
    out.path = path;
  }
  const auto slash = out.path.rfind('/');
  if (!S_ISREG(st.st_mode) || !shown_before_page(slash == std::string::npos ? out.path : out.path.substr(slash + 1))) {
    out.error = "The photo is not decoded here";
    return out;
  }
  const std::string extension = path_extension(out.path);
  if ((extension == "jpg" || extension == "jpeg") && decode_jpeg(out.path, box_width, box_height, out)) return out;
  FittedPicture fitted = fitted_picture(out.path, box_width, box_height, kUnshrunkPixelLimit);
  if (fitted.error || fitted.rgb.size() < std::size_t(fitted.width) * fitted.height * 3) {
    out.error = fitted.error.value_or("Cannot decode " + out.path);
    return out;
  }
  out.natural_width = fitted.natural_width;
  out.natural_height = fitted.natural_height;
  out.width = fitted.width;
  out.height = fitted.height;
  out.pixels = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(out.width) * out.height);
  const std::uint8_t* from = fitted.rgb.data();
  for (std::size_t i = 0, n = std::size_t(out.width) * out.height; i < n; ++i, from += 3)
    out.pixels[i] = (std::uint32_t(from[0]) << 16) | (std::uint32_t(from[1]) << 8) | from[2];
  return out;
}

}  // namespace yarvo::imaging

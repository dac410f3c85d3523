#include "imaging/thumbnails.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "imaging/codecs.h"
#include "imaging/edit_operations.h"
#include "platform/allocator.h"
#include "platform/vips_runtime.h"

namespace yarvo {
namespace {

using vips::VImage;

constexpr int kThumbnailQuality = 80;
// The Lanczos3 reduction refuses factors much above 300; beyond that a box shrink comes first.
constexpr double kLargestReduction = 300.0;

void append_utf16(std::uint32_t code_point, std::vector<std::uint16_t>& out) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<std::uint16_t>(code_point));
  } else {
    code_point -= 0x10000;
    out.push_back(static_cast<std::uint16_t>(0xd800 + (code_point >> 10)));
    out.push_back(static_cast<std::uint16_t>(0xdc00 + (code_point & 0x3ff)));
  }
}

// UTF-8 to UTF-16, each ill-formed part (maximal subpart) becoming U+FFFD, as the page's text
// decoder does.
std::vector<std::uint16_t> utf16_units(std::string_view text) {
  std::vector<std::uint16_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) { out.push_back(b); ++i; continue; }
    int needed = 0;
    unsigned lower = 0x80, upper = 0xbf;
    std::uint32_t cp = 0;
    if (b >= 0xc2 && b <= 0xdf) { needed = 1; cp = b & 0x1f; }
    else if (b >= 0xe0 && b <= 0xef) {
      needed = 2; cp = b & 0x0f;
      if (b == 0xe0) lower = 0xa0;
      if (b == 0xed) upper = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      needed = 3; cp = b & 0x07;
      if (b == 0xf0) lower = 0x90;
      if (b == 0xf4) upper = 0x8f;
    } else { out.push_back(0xfffd); ++i; continue; }
    ++i;
    bool complete = true;
    for (int k = 0; k < needed; ++k) {
      if (i >= n) { complete = false; break; }
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < lower || c > upper) { complete = false; break; }
      cp = (cp << 6) | (c & 0x3f);
      lower = 0x80; upper = 0xbf;
      ++i;
    }
    append_utf16(complete ? cp : 0xfffd, out);
  }
  return out;
}

enum class Cached { Missing, Stale, Fresh };

// A thumbnail is stale when it is older than its source, or empty (its content never reached
// the disk before a crash). When the source cannot be examined, the thumbnail is taken as it is.
Cached cached_state(const std::string& target, const std::string& source) {
  struct stat thumb{}, src{};
  if (target.find('\0') != std::string::npos || ::stat(target.c_str(), &thumb) != 0)
    return Cached::Missing;
  if (thumb.st_size == 0) return Cached::Stale;
  if (source.find('\0') != std::string::npos || ::stat(source.c_str(), &src) != 0) return Cached::Fresh;
  const bool older = thumb.st_mtim.tv_sec < src.st_mtim.tv_sec ||
                     (thumb.st_mtim.tv_sec == src.st_mtim.tv_sec && thumb.st_mtim.tv_nsec < src.st_mtim.tv_nsec);
  return older ? Cached::Stale : Cached::Fresh;
}

// Brings a resampled image to exactly width × height (a safeguard: the reduction already
// lands there).
VImage exact_size(VImage image, int width, int height) {
  if (image.width() > width || image.height() > height)
    image = image.extract_area(0, 0, std::min(width, image.width()), std::min(height, image.height()));
  if (image.width() < width || image.height() < height)
    image = image.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return image;
}

// Makes the thumbnail of one source. True when a thumbnail exists at `target` afterwards.
// `replace`: a stale thumbnail is there and is replaced in one step; otherwise a file that
// appeared meanwhile is kept.
bool make_thumbnail(const std::string& source, const std::string& target, std::uint32_t size, bool alone,
                    bool replace) {
  const std::string extension = imaging::path_extension(source);
  imaging::LoadRequest request{.sequential = true};
  // Opened once: a shrinking load reads the same file again through this descriptor.
  const SourceFile file = open_source_file(source);
  imaging::Decoded opened = imaging::open_by_extension(file, extension, request);
  if (!opened.image) return false;
  try {
    VImage image = *opened.image;
    const int orientation =
        image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
    const bool turned = orientation >= 5 && orientation <= 8;
    const auto stored_w = static_cast<std::uint32_t>(image.width());
    const auto stored_h = static_cast<std::uint32_t>(image.height());
    const std::uint32_t shown_w = turned ? stored_h : stored_w, shown_h = turned ? stored_w : stored_h;
    if (shown_w > size || shown_h > size) {
      const auto [thumb_w, thumb_h] = thumbnail_dimensions(shown_w, shown_h, size);
      // Resample in the stored orientation; the small result is turned afterwards.
      const int width = static_cast<int>(turned ? thumb_h : thumb_w);
      const int height = static_cast<int>(turned ? thumb_w : thumb_h);
      if (imaging::shrinks_on_load(extension)) {
        // The decoder scales down in its own transform (1/2, 1/4 or 1/8), as far as the
        // picture stays at least the final size; Lanczos3 brings it the rest of the way.
        const double factor = std::min(double(stored_w) / width, double(stored_h) / height);
        request.shrink = factor >= 8 ? 8 : factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
        if (request.shrink > 1) {
          opened = imaging::open_by_extension(file, extension, request);
          if (!opened.image) return false;
          image = *opened.image;
        }
      }
      const double fx = double(image.width()) / width, fy = double(image.height()) / height;
      if (fx > kLargestReduction || fy > kLargestReduction) {
        image = image.shrink(std::max(1.0, std::ceil(fx / (kLargestReduction / 2))),
                             std::max(1.0, std::ceil(fy / (kLargestReduction / 2))));
      }
      image = image.reduce(double(image.width()) / width, double(image.height()) / height,
                           VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
      image = exact_size(image, width, height);
    }
    if (!alone) image.set(VIPS_META_CONCURRENCY, 1);
    VImage small = imaging::upright(image.copy_memory());
    if (replace) {
      // A stale thumbnail is replaced in one step; the cache file is fixed as the target now.
      WriteTarget fixed;
      if (fixed.fix(target) != 0) return false;
      return !imaging::write_jpeg(small, fixed, kThumbnailQuality);
    }
    // A cache file is not flushed to the disk: flushing cost more time than making the
    // thumbnail, and one left empty by a crash is made again (see cached_state).
    imaging::NewFile written = imaging::write_jpeg_new(
        small, [&](std::uint64_t n) -> std::optional<std::string> { return n == 0 ? std::optional(target) : std::nullopt; },
        kThumbnailQuality, TempBeside::Durability::Cache);
    return !written.failure;
  } catch (const vips::VError& error) {
    imaging::vips_error_text(error);
    return false;
  }
}

// The sources that share one thumbnail file (the same path given again, or paths whose hashes
// collide), in the order given. A one-after-another pass writes the file for the first of them
// that can be decoded and reuses it for every later one.
struct ThumbnailGroup {
  std::string target;
  std::vector<std::size_t> occurrences;
};

}  // namespace

std::string path_hash(std::string_view text) {
  std::uint32_t h = 0;
  for (std::uint16_t unit : utf16_units(text)) h = h * 31u + unit;
  const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(h));
  return std::to_string(value < 0 ? -value : value);
}

std::string thumbnail_path(const std::string& cacheDir, const std::string& source) {
  const std::string name = "thumb_v2_" + path_hash(source) + ".jpg";
  if (cacheDir.empty()) return name;
  return cacheDir.back() == '/' ? cacheDir + name : cacheDir + "/" + name;
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_dimensions(std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t size) {
  const double S = size;
  const double r = std::min(S / width, S / height);
  const auto side = [r](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * r)));
  };
  return {side(width), side(height)};
}

std::vector<std::pair<std::string, std::string>> generate_thumbnails(const std::vector<std::string>& paths,
                                                                     const std::string& cacheDir,
                                                                     std::uint32_t thumbnailSize) {
  std::error_code ignored;
  std::filesystem::create_directories(cacheDir, ignored);
  if (paths.empty()) return {};

  std::vector<ThumbnailGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string target = thumbnail_path(cacheDir, paths[i]);
    auto [it, fresh] = group_of.try_emplace(target, groups.size());
    if (fresh) groups.push_back({std::move(target), {}});
    groups[it->second].occurrences.push_back(i);
  }

  // The image library starts only when a thumbnail has to be made: a folder whose thumbnails are
  // all in the cache costs one file test per image.
  std::vector<Cached> states;
  states.reserve(groups.size());
  for (const auto& group : groups) states.push_back(cached_state(group.target, paths[group.occurrences.front()]));
  // Making thumbnails is image work: its buffers go back to the system once the core has made
  // nothing for a while.
  std::optional<platform::ImageWork> work;
  if (std::any_of(states.begin(), states.end(), [](Cached c) { return c != Cached::Fresh; })) {
    work.emplace();
    imaging::ensure_vips();
  }

  std::vector<char> recorded(paths.size(), 0);
  const std::size_t to_make =
      static_cast<std::size_t>(std::count_if(states.begin(), states.end(), [](Cached c) { return c != Cached::Fresh; }));
  const std::size_t workers = std::min<std::size_t>(std::max<std::size_t>(to_make, 1),
                                                    std::max(1u, std::thread::hardware_concurrency()));
  const auto run_group = [&](std::size_t g) {
    const ThumbnailGroup& group = groups[g];
    const auto& occ = group.occurrences;
    std::size_t first = 0;
    const Cached state = states[g];
    if (state != Cached::Fresh) {
      while (first < occ.size() && !make_thumbnail(paths[occ[first]], group.target, thumbnailSize,
                                                   workers == 1, state == Cached::Stale))
        ++first;
    }
    for (std::size_t k = first; k < occ.size(); ++k) recorded[occ[k]] = 1;
  };

  if (workers == 1) {
    for (std::size_t g = 0; g < groups.size(); ++g) run_group(g);
  } else {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        for (std::size_t g; (g = next.fetch_add(1)) < groups.size();) run_group(g);
        vips_thread_shutdown();
      });
    }
    for (auto& thread : pool) thread.join();
  }

  std::vector<std::pair<std::string, std::string>> answer;
  std::unordered_set<std::string> answered;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (recorded[i] && answered.insert(paths[i]).second)
      answer.emplace_back(paths[i], groups[group_of[thumbnail_path(cacheDir, paths[i])]].target);
  }
  return answer;
}

}  // namespace yarvo

// Pictures the core makes for the page: the rendition of a file the web view cannot draw (the
// JPEG of a HEIC/HEIF file; a JPEG or PNG of a TIFF), made on the renditions' own worker thread
// (one at a time: each holds a full-size picture) and kept in the cache folder that the page's
// own converter uses; and the screen copies of photos, made off the main thread.
#include "host/services_internal.h"
#include "imaging/codecs.h"
#include "imaging/heic_rendition.h"
#include "imaging/screen_copy.h"
#include "platform/user_dirs.h"

namespace yarvo::host {
namespace {

using MakeRendition = imaging::Rendition (*)(const std::string& source, const std::string& cacheDir,
                                             imaging::CacheWrite write);

std::string rendition_cache_dir() {
  std::string cache_dir = platform::standard_folder_path(platform::StandardFolder::Cache);
  if (!cache_dir.empty() && cache_dir.back() != '/') cache_dir += '/';
  return cache_dir + context().identifier + "/heic-cache";
}

void answer_rendition(const ServiceRequest& request, Reply reply, MakeRendition make) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  const std::string cache_dir = rendition_cache_dir();
  answer_in_order(
      Lane::Renditions,
      [path = *path, cache_dir, make]() -> CommandAnswer {
        imaging::Rendition rendition = make(path, cache_dir, imaging::CacheWrite::Later);
        if (rendition.error) return Refusal{*rendition.error};
        if (!rendition.reused) {
          // The page gets the picture first; the cache file is written next on this lane, so a
          // later request for the same picture, queued behind it, finds it there.
          answer_in_order(
              Lane::Renditions,
              [path, cache_dir, kept = rendition]() -> CommandAnswer {
                imaging::keep_rendition(cache_dir, path, kept);
                return JsonAnswer{"null"};
              },
              [](CommandAnswer) {});
        }
        return BytesAnswer{std::move(rendition.jpeg)};
      },
      std::move(reply));
}

// Largest side of a screen copy's box, in device pixels.
constexpr std::uint32_t kLargestBoxSide = 16384;

// A side of the box: a whole number from 1 to kLargestBoxSide.
std::optional<std::uint32_t> box_side(const ServiceRequest& request, const char* key) {
  auto found = request.args.find(key);
  if (found == request.args.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!(value >= 1 && value <= kLargestBoxSide) || value != static_cast<double>(static_cast<std::uint32_t>(value)))
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A screen copy made, or its error, as the answer to the page.
CommandAnswer copy_answer(const imaging::ScreenCopy& copy) {
  if (copy.error) return Refusal{*copy.error};
  return BytesAnswer{imaging::screen_copy_answer(copy)};
}

// The screen copy of a photo: a JPEG or WebP is scaled while it is decoded, on a pool thread (the
// current photo and its neighbours side by side). A HEIC/HEIF photo's copy is made from its
// rendition's cache file, on the renditions' lane after the rendition asked for with it; while
// that file is still being made there is no copy, and the page asks again once it is made.
void answer_screen_copy(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  const auto width = box_side(request, "width");
  if (!width) return reply(invalid_args(request, "width"));
  const auto height = box_side(request, "height");
  if (!height) return reply(invalid_args(request, "height"));
  const std::string extension = imaging::path_extension(*path);
  if (extension == "heic" || extension == "heif") {
    answer_in_order(
        Lane::Renditions,
        [path = *path, cache_dir = rendition_cache_dir(), w = *width, h = *height]() -> CommandAnswer {
          return copy_answer(imaging::screen_copy_of_rendition(path, cache_dir, w, h));
        },
        std::move(reply));
    return;
  }
  answer_off_main_thread(
      [path = *path, w = *width, h = *height]() -> CommandAnswer {
        return copy_answer(imaging::screen_copy(path, w, h));
      },
      std::move(reply));
}

}  // namespace

void register_image_services() {
  register_service_operation("image:heic_rendition", [](const ServiceRequest& request, Reply reply) {
    answer_rendition(request, std::move(reply), imaging::heic_rendition);
  });
  register_service_operation("image:rendition", [](const ServiceRequest& request, Reply reply) {
    answer_rendition(request, std::move(reply), imaging::picture_rendition);
  });
  register_service_operation("image:screen_copy", answer_screen_copy);
}

}  // namespace yarvo::host

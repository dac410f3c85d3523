// Pictures the core makes for the page: the rendition of a file the web view cannot draw (the
// JPEG of a HEIC/HEIF file; a JPEG or PNG of a TIFF), made on the renditions' own worker thread
// (one at a time: each holds a full-size picture) and kept in the cache folder that the page's
// own converter uses; and the screen copies of photos, made off the main thread.
#include "host/host_state.h"
#include "host/services_internal.h"
#include "imaging/codecs.h"
#include "imaging/heic_rendition.h"
#include "imaging/screen_copy.h"
#include "platform/user_dirs.h"

namespace yarvo::host {
namespace {

std::string rendition_cache_dir() {
  std::string cache_dir = platform::standard_folder_path(platform::StandardFolder::Cache);
  if (!cache_dir.empty() && cache_dir.back() != '/') cache_dir += '/';
  return cache_dir + context().identifier + "/heic-cache";
}

// A HEIC photo's rendition and its screen copy come from one decode, whichever request is taken
// first (both are taken on the renditions' lane, in the order they arrive). The host keeps them;
// each job on the lane holds its own share.
using Views = std::shared_ptr<imaging::HeicViews>;
Views heic_views() { return g_host->heic_views; }

// The page gets the picture first; the rendition made for it is written to the cache next, on
// this lane, so that a later request queued behind it finds the file there.
void write_cache_next(std::function<void()> write) {
  answer_in_order(
      Lane::Renditions,
      [write = std::move(write)]() -> CommandAnswer {
        write();
        return JsonAnswer{"null"};
      },
      [](CommandAnswer) {});
}

void keep_heic_rendition_next(const Views& views, const std::string& path, const std::string& cache_dir) {
  write_cache_next([views, path, cache_dir] { views->keep(path, cache_dir); });
}

void answer_rendition(const ServiceRequest& request, Reply reply, bool any_format) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  const std::string cache_dir = rendition_cache_dir();
  answer_in_order(
      Lane::Renditions,
      [views = heic_views(), path = *path, cache_dir, any_format]() -> CommandAnswer {
        imaging::Rendition rendition;
        if (!any_format || imaging::is_heic_path(path)) {
          rendition = views->rendition(path, cache_dir);
          keep_heic_rendition_next(views, path, cache_dir);
        } else {
          rendition = imaging::picture_rendition(path, cache_dir, imaging::CacheWrite::Later);
          if (!rendition.reused && !rendition.error)
            write_cache_next([path, cache_dir, kept = rendition] { imaging::keep_rendition(cache_dir, path, kept); });
        }
        if (rendition.error) return Refusal{*rendition.error};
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
// current photo and its neighbours side by side). A HEIC/HEIF photo's copy is made on the
// renditions' lane with its rendition, from the same decoded picture, whichever of the two
// requests comes first; once the rendition exists, from it.
void answer_screen_copy(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  const auto width = box_side(request, "width");
  if (!width) return reply(invalid_args(request, "width"));
  const auto height = box_side(request, "height");
  if (!height) return reply(invalid_args(request, "height"));
  if (imaging::is_heic_path(*path)) {
    // Known at once, so that a rendition made before this request's turn makes its copy too.
    const Views views = heic_views();
    views->copy_wanted(*path, *width, *height);
    answer_in_order(
        Lane::Renditions,
        [views, path = *path, cache_dir = rendition_cache_dir(), w = *width, h = *height]() -> CommandAnswer {
          const imaging::ScreenCopy copy = views->copy(path, cache_dir, w, h);
          keep_heic_rendition_next(views, path, cache_dir);
          return copy_answer(copy);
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
  if (g_host) g_host->heic_views = std::make_shared<imaging::HeicViews>();
  register_service_operation("image:heic_rendition", [](const ServiceRequest& request, Reply reply) {
    answer_rendition(request, std::move(reply), false);
  });
  register_service_operation("image:rendition", [](const ServiceRequest& request, Reply reply) {
    answer_rendition(request, std::move(reply), true);
  });
  register_service_operation("image:screen_copy", answer_screen_copy);
}

}  // namespace yarvo::host

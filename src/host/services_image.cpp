// Pictures the core makes for the page: the rendition of a file the web view cannot draw (the
// JPEG of a HEIC/HEIF file; a JPEG or PNG of a TIFF), made on the renditions' own worker thread
// (one at a time: each holds a full-size picture) and kept in the cache folder that the page's
// own converter uses.
#include "host/services_internal.h"
#include "imaging/heic_rendition.h"
#include "platform/user_dirs.h"

namespace yarvo::host {
namespace {

using MakeRendition = imaging::Rendition (*)(const std::string& source, const std::string& cacheDir,
                                             imaging::CacheWrite write);

void answer_rendition(const ServiceRequest& request, Reply reply, MakeRendition make) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  std::string cache_dir = platform::standard_folder_path(platform::StandardFolder::Cache);
  if (!cache_dir.empty() && cache_dir.back() != '/') cache_dir += '/';
  cache_dir += context().identifier + "/heic-cache";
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

}  // namespace

void register_image_services() {
  register_service_operation("image:heic_rendition", [](const ServiceRequest& request, Reply reply) {
    answer_rendition(request, std::move(reply), imaging::heic_rendition);
  });
  register_service_operation("image:rendition", [](const ServiceRequest& request, Reply reply) {
    answer_rendition(request, std::move(reply), imaging::picture_rendition);
  });
}

}  // namespace yarvo::host

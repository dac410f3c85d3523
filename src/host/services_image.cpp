// Pictures the core makes for the page: the JPEG rendition of a HEIC/HEIF file, made on the
// renditions' own worker thread (one at a time: each holds a full-size picture) and kept in the
// cache folder that the page's own converter uses.
#include "host/services_internal.h"
#include "imaging/heic_rendition.h"
#include "platform/user_dirs.h"

namespace yarvo::host {
namespace {

void heic_rendition(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  std::string cache_dir = platform::standard_folder_path(platform::StandardFolder::Cache);
  if (!cache_dir.empty() && cache_dir.back() != '/') cache_dir += '/';
  cache_dir += context().identifier + "/heic-cache";
  answer_in_order(
      Lane::Renditions,
      [path = *path, cache_dir]() -> CommandAnswer {
        imaging::Rendition rendition = imaging::heic_rendition(path, cache_dir);
        if (rendition.error) return Refusal{*rendition.error};
        return BytesAnswer{std::move(rendition.jpeg)};
      },
      std::move(reply));
}

}  // namespace

void register_image_services() { register_service_operation("image:heic_rendition", heic_rendition); }

}  // namespace yarvo::host

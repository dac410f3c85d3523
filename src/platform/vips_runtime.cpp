/*
 * Starts libvips at most once per process and turns its errors into plain text.
 */
#include "platform/vips_runtime.h"

#include <mutex>

namespace yarvo::imaging {

bool ensure_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (VIPS_INIT("yarvo-viewer") != 0) {
      // Returning normally still marks `once` as done, so a failed start is not retried and later
      // calls give false too.
      vips_error_clear();
      return;
    }
    vips_cache_set_max(0);
    started = true;
  });
  return started;
}

std::string vips_error_text(const vips::VError& error, const char* fallback) {
  std::string text = error.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  vips_error_clear();
  if (text.empty()) text = fallback;
  return text;
}

}  // namespace yarvo::imaging

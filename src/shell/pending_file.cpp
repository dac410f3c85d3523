/*
 * Keeps at most one path in a process-wide slot behind a mutex: storing overwrites it, fetching
 * empties it.
 */
#include "shell/pending_file.h"

#include <mutex>
#include <utility>

#include "base/debug_log.h"
#include "base/quote.h"

namespace yarvo {
namespace {
std::mutex g_pending_mutex;  // PENDING_FILE: the only lock of the shell
std::optional<std::string> g_pending;
}  // namespace

void store_pending_file(const std::string& path) {
  std::lock_guard lock(g_pending_mutex);
  g_pending = path;
  debug_log("[Yarvo] Stored pending file: " + path);
}

std::optional<std::string> get_pending_file() {
  std::lock_guard lock(g_pending_mutex);
  // Reading and clearing happen under one lock, so of two concurrent fetches only one gets the
  // path.
  std::optional<std::string> value = std::exchange(g_pending, std::nullopt);
  debug_log("[Yarvo] get_pending_file called, returning: " +
            (value ? "Some(" + quote_text(*value) + ")" : std::string("None")));
  return value;
}

}  // namespace yarvo

/*
 * Logs every run event and stops there unless it is an open-documents request. For such a request
 * the first URL is turned into a path, which then goes two ways: into the pending slot, to be
 * fetched later, and out at once as a "file-open" event.
 */
#include "shell/run_events.h"

#include <string>
#include <vector>

#include "base/debug_log.h"
#include "base/events.h"
#include "base/records_json.h"
#include "shell/file_url.h"
#include "shell/pending_file.h"

namespace yarvo {
namespace {

const char* kind_name(RunEvent::Kind kind) {
  switch (kind) {
    case RunEvent::Kind::Ready: return "Ready";
    case RunEvent::Kind::Exit: return "Exit";
    case RunEvent::Kind::ExitRequested: return "ExitRequested";
    case RunEvent::Kind::WindowEvent: return "WindowEvent";
    case RunEvent::Kind::Opened: return "Opened";
  }
  return "Other";
}

std::string event_label(const RunEvent& event) {
  std::string label = std::string(kind_name(event.kind)) + " (kind " +
                      std::to_string(static_cast<int>(event.kind)) + ")";
  if (event.kind == RunEvent::Kind::WindowEvent)
    label += " " + event.window + ": " + event.detail;
  return label;
}

}  // namespace

void handle_run_event(const RunEvent& event) {
  debug_log("[Yarvo] Event: " + event_label(event));
  if (event.kind != RunEvent::Kind::Opened) return;

  std::vector<std::string> lines;
  lines.reserve(event.urls.size() + 1);
  lines.push_back("[Yarvo] Opened request with " + std::to_string(event.urls.size()) + " URLs");
  for (const std::string& url : event.urls) lines.push_back("[Yarvo] URL: " + url);
  debug_log_lines(lines);
  if (event.urls.empty()) return;

  // Only the first URL is acted on.
  const std::string& url = event.urls.front();
  debug_log("[Yarvo] Processing URL: " + url);
  const std::optional<std::string> path = file_url_path(url);
  // A URL that yields no path ends here: nothing is emitted, and a path stored earlier stays
  // pending.
  if (!path) return;
  debug_log("[Yarvo] Decoded path: " + *path);
  // Stored before the event goes out, so a listener that answers the event by fetching finds this
  // path.
  store_pending_file(*path);
  emit_event("file-open", json_string(*path));
}

}  // namespace yarvo

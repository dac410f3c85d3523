// Events to the page: delivered through the web view to the page's event hub, kept for a
// listener that comes late when they must not be lost, and the page's listen/unlisten service.
#include <memory>

#include <nlohmann/json.hpp>

#include "host/host_state.h"

namespace yarvo::host {
namespace {

// Events that must not be lost when the page subscribes late: kept until a listener comes.
const std::set<std::string> kKeptEvents = {"file-open"};
constexpr std::size_t kMaxKeptEvents = 32;

void deliver_event(const std::string& name, const std::string& payload_json) {
  Host& h = *g_host;
  if (!h.view || !h.listeners.count(name)) {
    if (kKeptEvents.count(name)) {
      if (h.kept_events.size() >= kMaxKeptEvents) h.kept_events.pop_front();
      h.kept_events.emplace_back(name, payload_json);
    }
    return;
  }
  // Both texts are JSON values: the name is written as a JSON string, the payload as given.
  std::string script = "window.__YARVO__ && window.__YARVO__.emit(" + nlohmann::json(name).dump() +
                       ", " + payload_json + ")";
  webkit_web_view_evaluate_javascript(h.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void flush_kept_events(const std::string& name) {
  Host& h = *g_host;
  std::deque<std::pair<std::string, std::string>> rest;
  std::vector<std::string> due;
  for (auto& [n, p] : h.kept_events) {
    if (n == name) due.push_back(p);
    else rest.emplace_back(n, p);
  }
  h.kept_events.swap(rest);
  for (const auto& p : due) deliver_event(name, p);
}

struct PendingEmit {
  std::string name, payload;
};

gboolean emit_on_main(gpointer data) {
  std::unique_ptr<PendingEmit> e(static_cast<PendingEmit*>(data));
  if (g_host) deliver_event(e->name, e->payload);
  return G_SOURCE_REMOVE;
}

}  // namespace

void register_core_services() {
  register_service_operation("event:listen", [](const ServiceRequest& r, Reply reply) {
    std::string name = r.args.value("event", "");
    g_host->listeners.insert(name);
    reply(JsonAnswer{"null"});
    flush_kept_events(name);
  });
  register_service_operation("event:unlisten", [](const ServiceRequest& r, Reply reply) {
    g_host->listeners.erase(r.args.value("event", ""));
    reply(JsonAnswer{"null"});
  });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // A new document starts with no listeners of its own.
  if (event == WEBKIT_LOAD_COMMITTED && g_host) g_host->listeners.clear();
}

void emit_to_page(const std::string& name, const std::string& payload_json) {
  g_idle_add_full(G_PRIORITY_DEFAULT, emit_on_main, new PendingEmit{name, payload_json}, nullptr);
}

}  // namespace yarvo::host

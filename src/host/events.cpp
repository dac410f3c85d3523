// Events to the page: delivered through the web view to the page's event hub, kept for a
// listener that comes late when they must not be lost (host/page_events), and the page's
// listen/unlisten service.
#include <memory>

#include <nlohmann/json.hpp>

#include "host/host_state.h"

namespace yarvo::host {
namespace {

void run_page_hub(const std::string& name, const std::string& payload_json) {
  Host& h = *g_host;
  if (!h.view) return;
  // Both texts are JSON values: the name is written as a JSON string, the payload as given.
  std::string script = "window.__YARVO__ && window.__YARVO__.emit(" + nlohmann::json(name).dump() +
                       ", " + payload_json + ")";
  webkit_web_view_evaluate_javascript(h.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

struct PendingEmit {
  std::string name, payload;
};

gboolean emit_on_main(gpointer data) {
  std::unique_ptr<PendingEmit> e(static_cast<PendingEmit*>(data));
  if (g_host && page_event_emitted(g_host->page_events, e->name, e->payload))
    run_page_hub(e->name, e->payload);
  return G_SOURCE_REMOVE;
}

}  // namespace

void register_core_services() {
  register_service_operation("event:listen", [](const ServiceRequest& r, Reply reply) {
    std::string name = r.args.value("event", "");
    std::vector<std::string> due = page_listens(g_host->page_events, name);
    reply(JsonAnswer{"null"});
    for (const auto& payload : due) run_page_hub(name, payload);
  });
  register_service_operation("event:unlisten", [](const ServiceRequest& r, Reply reply) {
    page_unlistens(g_host->page_events, r.args.value("event", ""));
    reply(JsonAnswer{"null"});
  });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED && g_host) page_replaced(g_host->page_events);
}

void emit_to_page(const std::string& name, const std::string& payload_json) {
  g_idle_add_full(G_PRIORITY_DEFAULT, emit_on_main, new PendingEmit{name, payload_json}, nullptr);
}

}  // namespace yarvo::host

// The host: GTK application, the window `main` with its web view, the yarvo: scheme that serves
// the embedded page and carries commands and service requests, events to the page, single
// instance, automation mode for the end-to-end tests.
#include "host/host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "host/process_status.h"
#include "host/transport.h"
#include "platform/gobject_ptr.h"
#include "shell/events.h"

namespace yarvo::host {
namespace {

constexpr const char* kScheme = "yarvo";
constexpr const char* kOrigin = "yarvo://localhost";
constexpr const char* kApplicationId = "com.yarvo.viewer";

// Events that must not be lost when the page subscribes late: kept until a listener comes.
const std::set<std::string> kKeptEvents = {"file-open"};
constexpr std::size_t kMaxKeptEvents = 32;

struct Host {
  AppBuilder builder;
  AppContext context;
  RunEventHandler on_run_event;
  std::vector<std::string> args;

  GtkApplication* app = nullptr;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;
  bool started = false;

  std::map<std::string, ServiceHandler> services;
  std::vector<std::function<void()>> window_hooks;
  std::set<std::string> listeners;  // event names the page listens to
  std::deque<std::pair<std::string, std::string>> kept_events;
};

Host* g_host = nullptr;

// ---- events ----------------------------------------------------------------------------------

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

// ---- built-in event and app services ---------------------------------------------------------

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

// ---- the scheme ------------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::string body) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer(WebKitURISchemeRequest* request, const CommandAnswer& a) {
  if (auto* json = std::get_if<JsonAnswer>(&a)) {
    finish(request, 200, "application/json", json->text);
  } else if (auto* bytes = std::get_if<BytesAnswer>(&a)) {
    finish(request, 200, "application/octet-stream",
           std::string(bytes->bytes.begin(), bytes->bytes.end()));
  } else {
    finish(request, 400, "text/plain; charset=utf-8", std::get<Refusal>(a).text);
  }
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  GObjectPtr<GInputStream> owned(stream);
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return body;
}

// Requests count only from our own window's page, served from our scheme.
bool from_our_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!g_host || !view || view != g_host->view) return false;
  const char* page = webkit_web_view_get_uri(view);
  std::string prefix = std::string(kOrigin) + "/";
  if (!page || std::strncmp(page, prefix.c_str(), prefix.size()) != 0) return false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin && std::strcmp(origin, kOrigin) != 0) return false;
  }
  return true;
}

void handle_command(WebKitURISchemeRequest* request, const std::string& name, ParsedBody body) {
  Host& h = *g_host;
  CommandRequest cr;
  cr.name = name;
  cr.args = std::move(body.args);
  cr.binary = std::move(body.binary);
  CommandAnswer result = Refusal{"Command " + name + " not found"};
  if (!h.builder.command_handler || !h.builder.command_handler(cr, result))
    result = Refusal{"Command " + name + " not found"};
  answer(request, result);
}

void handle_service(WebKitURISchemeRequest* request, const std::string& operation, ParsedBody body) {
  Host& h = *g_host;
  ServiceRequest sr;
  sr.operation = operation;
  sr.args = body.args.is_object() ? std::move(body.args) : nlohmann::json::object();
  if (!body.binary.empty()) sr.binary = std::move(body.binary.begin()->second);
  sr.window_label = h.window ? "main" : "";
  sr.from_local_page = true;
  if (auto refusal = check_service_request(h.context.permissions, sr)) {
    finish(request, 403, "text/plain; charset=utf-8", *refusal);
    return;
  }
  auto it = h.services.find(operation);
  if (it == h.services.end()) {
    finish(request, 501, "text/plain; charset=utf-8",
           "The service operation " + operation + " is not available");
    return;
  }
  // The reply may come later (dialogs): keep the request alive until then, answer once.
  g_object_ref(request);
  auto answered = std::make_shared<bool>(false);
  Reply reply = [request, answered](CommandAnswer a) {
    if (*answered) return;
    *answered = true;
    answer(request, a);
    g_object_unref(request);
  };
  try {
    it->second(sr, reply);
  } catch (const std::exception& e) {
    reply(Refusal{e.what()});
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bool post = method && std::strcmp(method, "POST") == 0;

  struct Route {
    const char* prefix;
    bool service;
    bool binary;
  };
  static const Route routes[] = {
      {"/ipc/", false, false}, {"/ipc-bin/", false, true},
      {"/svc/", true, false},  {"/svc-bin/", true, true},
  };
  for (const auto& route : routes) {
    std::size_t n = std::strlen(route.prefix);
    if (path.compare(0, n, route.prefix) != 0) continue;
    if (!post || !from_our_page(request)) {
      finish(request, 403, "text/plain; charset=utf-8", "Request refused");
      return;
    }
    GCharPtr name(g_uri_unescape_string(path.c_str() + n, nullptr));
    if (!name) {
      finish(request, 400, "text/plain; charset=utf-8", "Malformed request name");
      return;
    }
    std::string error;
    auto body = parse_request_body(read_body(request), route.binary, error);
    if (!body) finish(request, 400, "text/plain; charset=utf-8", error);
    else if (route.service) handle_service(request, name.str(), std::move(*body));
    else handle_command(request, name.str(), std::move(*body));
    return;
  }

  if (path.empty() || path == "/") path = "/index.html";
  const Asset* asset = find_asset(path);
  if (!asset) {
    finish(request, 404, "text/plain; charset=utf-8", "Not found: " + path);
    return;
  }
  try {
    std::string ct(asset->content_type);
    if (ct.rfind("text/", 0) == 0 || ct == "image/svg+xml") ct += "; charset=utf-8";
    finish(request, 200, ct.c_str(), decompress_asset(*asset));
  } catch (const std::exception& e) {
    finish(request, 500, "text/plain; charset=utf-8", e.what());
  }
}

// ---- navigation policy -----------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    std::string prefix = std::string(kOrigin) + "/";
    bool ours = uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
    bool blank = uri && std::strcmp(uri, "about:blank") == 0 &&
                 !webkit_navigation_action_is_user_gesture(action);
    if (!ours && !blank) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // default handling
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // A new document starts with no listeners of its own.
  if (event == WEBKIT_LOAD_COMMITTED && g_host) g_host->listeners.clear();
}

// ---- the window ------------------------------------------------------------------------------

void notify_run_event(RunEvent event) {
  if (g_host && g_host->on_run_event) g_host->on_run_event(event);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  notify_run_event({RunEvent::Kind::WindowEvent, "main", "Focused(true)", {}});
  return FALSE;
}
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer) {
  notify_run_event({RunEvent::Kind::WindowEvent, "main", "Focused(false)", {}});
  return FALSE;
}
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  notify_run_event({RunEvent::Kind::WindowEvent, "main", "CloseRequested", {}});
  return FALSE;
}
void on_window_destroy(GtkWidget*, gpointer) {
  notify_run_event({RunEvent::Kind::WindowEvent, "main", "Destroyed", {}});
  if (g_host) {
    g_host->window = nullptr;
    g_host->view = nullptr;
  }
}

void on_view_close(WebKitWebView*, gpointer) {
  if (g_host && g_host->window) gtk_widget_destroy(g_host->window);
}

std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) {
    std::string name = *n;
    if (name == "C" || name == "POSIX") continue;
    if (name.find('.') != std::string::npos || name.find('@') != std::string::npos) continue;
    for (auto& c : name)
      if (c == '_') c = '-';
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  if (out.empty()) out.push_back("en-US");
  return out;
}

void set_default_icon(const AppContext& ctx) {
  GBytes* bytes = g_bytes_new(ctx.default_icon.data(), ctx.default_icon.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  GList* list = g_list_append(nullptr, icon);
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
  g_object_unref(icon);
}

void create_main_window() {
  Host& h = *g_host;
  if (h.window) return;
  const WindowConfig& cfg = h.context.windows.front();
  h.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", h.web_context,
                                        "is-controlled-by-automation", h.automation ? TRUE : FALSE,
                                        nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(h.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (std::getenv("YARVO_CONSOLE_TO_STDOUT"))
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(h.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(h.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(h.view, "close", G_CALLBACK(on_view_close), nullptr);

  h.window = gtk_application_window_new(h.app);
  GtkWindow* win = GTK_WINDOW(h.window);
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(h.window), FALSE);
  if (cfg.maximized) gtk_window_maximize(win);
  gtk_container_add(GTK_CONTAINER(h.window), GTK_WIDGET(h.view));
  // A file dropped on the window does nothing.
  gtk_drag_dest_unset(GTK_WIDGET(h.view));
  gtk_drag_dest_unset(h.window);

  g_signal_connect(h.window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(h.window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
  g_signal_connect(h.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(h.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);

  std::string url = std::string(kOrigin) + "/" + cfg.url;
  webkit_web_view_load_uri(h.view, url.c_str());
  if (cfg.visible) gtk_widget_show_all(h.window);
  if (cfg.focus) gtk_window_present(win);

  auto hooks = h.window_hooks;
  for (auto& hook : hooks) hook();
}

// ---- automation (end-to-end tests) -----------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
  if (!g_host->window) create_main_window();
  return g_host->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_host->context.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(g_host->context.semver.major),
                                      static_cast<guint64>(g_host->context.semver.minor),
                                      static_cast<guint64>(g_host->context.semver.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

// ---- application lifecycle -------------------------------------------------------------------

void setup_web_context() {
  Host& h = *g_host;
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), kApplicationId, "webview", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_data_dir(), kApplicationId, "webview-cache", nullptr));
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr);
  h.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(h.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(h.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(h.web_context, kScheme, on_scheme_request, nullptr,
                                         nullptr);

  auto langs = preferred_languages();
  std::vector<const gchar*> cl;
  for (auto& l : langs) cl.push_back(l.c_str());
  cl.push_back(nullptr);
  webkit_web_context_set_preferred_languages(h.web_context, cl.data());

  if (h.automation) {
    webkit_web_context_set_automation_allowed(h.web_context, TRUE);
    g_signal_connect(h.web_context, "automation-started", G_CALLBACK(on_automation_started),
                     nullptr);
  }
}

void add_accelerators(GtkApplication* app) {
  static const GActionEntry actions[] = {
      {"quit", [](GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); },
       nullptr, nullptr, nullptr, {0, 0, 0}},
      {"close-window",
       [](GSimpleAction*, GVariant*, gpointer) {
         if (g_host && g_host->window) gtk_window_close(GTK_WINDOW(g_host->window));
       },
       nullptr, nullptr, nullptr, {0, 0, 0}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), actions, G_N_ELEMENTS(actions), app);
  const gchar* quit[] = {"<Control>q", nullptr};
  const gchar* close[] = {"<Control>w", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit);
  gtk_application_set_accels_for_action(app, "app.close-window", close);
}

// The loop is ready: window, setup hook, then the ready event.
void on_activate(GApplication*, gpointer) {
  Host& h = *g_host;
  if (h.started) {
    if (h.window) gtk_window_present(GTK_WINDOW(h.window));
    return;
  }
  h.started = true;
  create_main_window();
  if (h.builder.setup) h.builder.setup(h.args);
  notify_run_event({RunEvent::Kind::Ready, "", "", {}});
}

// Files handed over by a second launch.
void on_open(GApplication* app, GFile** files, gint n_files, const gchar*, gpointer) {
  if (!g_host->started) on_activate(app, nullptr);
  RunEvent event{RunEvent::Kind::Opened, "", "", {}};
  for (gint i = 0; i < n_files; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    event.urls.push_back(uri.str());
  }
  notify_run_event(event);
  if (g_host->window) gtk_window_present(GTK_WINDOW(g_host->window));
}

void on_shutdown(GApplication*, gpointer) { notify_run_event({RunEvent::Kind::Exit, "", "", {}}); }

// Arguments the WebDriver adds for itself never count as files to open.
std::vector<std::string> program_arguments(std::vector<std::string> args, bool automation) {
  if (!automation) return args;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (i == 0 || args[i] != "--automation") out.push_back(args[i]);
  return out;
}

}  // namespace

// ---- public API ------------------------------------------------------------------------------

void register_service_operation(const std::string& operation, ServiceHandler handler) {
  if (g_host) g_host->services[operation] = std::move(handler);
}

const AppContext& context() { return g_host->context; }
const std::vector<std::string>& program_args() { return g_host->args; }
void* main_window() { return g_host ? g_host->window : nullptr; }
void* main_web_view() { return g_host ? g_host->view : nullptr; }

void on_main_window_created(std::function<void()> hook) {
  if (!g_host) return;
  if (g_host->window) hook();
  g_host->window_hooks.push_back(std::move(hook));
}

void emit_to_page(const std::string& name, const std::string& payload_json) {
  g_idle_add_full(G_PRIORITY_DEFAULT, emit_on_main, new PendingEmit{name, payload_json}, nullptr);
}

int run_application(AppBuilder builder, AppContext context, RunEventHandler on_run_event,
                    std::vector<std::string> args) {
  auto host = std::make_unique<Host>();
  g_host = host.get();
  host->automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr ||
                     std::getenv("WEBKIT_INSPECTOR_PIPE") != nullptr;
  host->args = program_arguments(std::move(args), host->automation);
  host->builder = std::move(builder);
  host->context = std::move(context);
  host->on_run_event = std::move(on_run_event);
  set_event_emitter(emit_to_page);

  // Single instance: a second launch hands its files to the first and ends.
  host->app = gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN);
  GErrorPtr error;
  if (!g_application_register(G_APPLICATION(host->app), nullptr, error.out())) {
    // No session bus: run on as a plain instance.
    g_object_unref(host->app);
    host->app = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
  } else if (g_application_get_is_remote(G_APPLICATION(host->app))) {
    std::vector<GFile*> files;
    for (std::size_t i = 1; i < host->args.size(); ++i)
      files.push_back(g_file_new_for_commandline_arg(host->args[i].c_str()));
    if (files.empty()) g_application_activate(G_APPLICATION(host->app));
    else g_application_open(G_APPLICATION(host->app), files.data(), static_cast<gint>(files.size()), "");
    for (auto* f : files) g_object_unref(f);
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(host->app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(host->app);
    g_host = nullptr;
    return 0;
  }

  g_signal_connect(host->app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(host->app, "open", G_CALLBACK(on_open), nullptr);
  g_signal_connect(host->app, "shutdown", G_CALLBACK(on_shutdown), nullptr);
  g_signal_connect(host->app, "startup", G_CALLBACK(+[](GApplication* app, gpointer) {
                     set_default_icon(g_host->context);
                     add_accelerators(GTK_APPLICATION(app));
                   }),
                   nullptr);

  register_core_services();
  register_builtin_services(host->builder.services);
  setup_web_context();

  // The program's own arguments are handled by the setup hook, not by GApplication.
  char* argv0[] = {const_cast<char*>(host->args.empty() ? "yarvo-viewer" : host->args[0].c_str()),
                   nullptr};
  int status = g_application_run(G_APPLICATION(host->app), 1, argv0);
  status = requested_exit_status().value_or(status);

  set_event_emitter(nullptr);
  g_object_unref(host->app);
  g_host = nullptr;
  return status;
}

}  // namespace yarvo::host

// The window `main` and its web view: the web context with our scheme, the window built from
// the context's window configuration, its signals, and the automation session of the
// end-to-end tests.
#include <algorithm>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/desktop_font.h"
#include "host/host_state.h"
#include "host/services_internal.h"
#include "platform/gobject_ptr.h"

namespace yarvo::host {
namespace {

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
    g_host->overlay = nullptr;
    g_host->launch_frame = nullptr;
  }
}

void on_view_close(WebKitWebView*, gpointer) {
  if (g_host && g_host->window) gtk_widget_destroy(g_host->window);
}

// The GPU device named to WebKit when drawing is never accelerated: a path that is no device.
constexpr const char* kNoRenderDevice = "/dev/dri/none";

// How often the web process measures its own memory (WebKit's default is 30 s).
constexpr double kMemoryPollSeconds = 300;

// True when the machine offers a GPU render node that WebKit could draw with.
bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      GCharPtr path(g_build_filename("/dev/dri", name, nullptr));
      if (g_access(path.get(), R_OK | W_OK) == 0) found = true;
    }
  }
  g_dir_close(dir);
  return found;
}

// WebKit's drawing policy. Without a GPU its accelerated drawing runs in software, which paints a
// large picture several times slower than plain drawing and reaches the first frame later: then
// it never accelerates. With a GPU, WebKit's own choice stands, and so it does in a web driver's
// session, whose screenshots never complete without acceleration (WebKitGTK 2.50).
// YARVO_DRAWING_POLICY (always, never, on-demand) overrides it for the benchmark that compares
// them.
std::optional<WebKitHardwareAccelerationPolicy> drawing_policy(bool automation) {
  const char* name = std::getenv("YARVO_DRAWING_POLICY");
  const std::string chosen = name ? name : "";
  if (chosen == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (chosen == "on-demand") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  if (chosen == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (!automation && !has_render_node()) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  return std::nullopt;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
  if (!g_host->window) create_main_window();
  load_main_view();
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

// The installation's reverse-geocoding service, handed to the page as
// window.__yarvo_geocoding_host before any of its own scripts run.
void add_installation_settings(WebKitWebView* view, const AppContext& ctx) {
  std::string source = "Object.defineProperty(window, '__yarvo_geocoding_host', {value: " +
                       nlohmann::json(ctx.geocoding.origin).dump() + "});";
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

}  // namespace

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

void notify_run_event(RunEvent event) {
  if (g_host && g_host->on_run_event) g_host->on_run_event(event);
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

void make_main_view() {
  Host& h = *g_host;
  if (h.view) return;
  h.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", h.web_context,
                                        "is-controlled-by-automation", h.automation ? TRUE : FALSE,
                                        nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(h.view);
  webkit_settings_set_user_agent(settings, h.context.user_agent.c_str());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (h.drawing_policy) webkit_settings_set_hardware_acceleration_policy(settings, *h.drawing_policy);
  if (std::getenv("YARVO_CONSOLE_TO_STDOUT"))
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  add_installation_settings(h.view, h.context);
  gchar* font_setting = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &font_setting, nullptr);
  h.desktop_font = std::async(std::launch::async, installed_font_family, GCharPtr(font_setting).str());
  g_signal_connect(h.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(h.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(h.view, "close", G_CALLBACK(on_view_close), nullptr);
  show_script_dialogs_as_own(h.view);
  // Held until the window takes it, and dropped with it.
  g_object_ref_sink(h.view);
}

void load_main_view() {
  Host& h = *g_host;
  if (!h.view || h.view_loading) return;
  h.view_loading = true;
  std::string url = std::string(kOrigin) + "/" + h.context.windows.front().url;
  webkit_web_view_load_uri(h.view, url.c_str());
  // Named before the page arrives (the web process is starting meanwhile), so its first layout
  // already uses it.
  if (h.desktop_font.valid()) {
    const std::string sheet = desktop_font_style_sheet(h.desktop_font.get());
    if (!sheet.empty()) {
      WebKitUserStyleSheet* style = webkit_user_style_sheet_new(
          sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER,
          nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(h.view),
                                                  style);
      webkit_user_style_sheet_unref(style);
    }
  }
}

void drop_main_view() {
  Host& h = *g_host;
  if (h.window || !h.view) return;
  g_object_unref(h.view);
  h.view = nullptr;
}

void attach_main_view() {
  Host& h = *g_host;
  if (!h.overlay || !h.view || gtk_widget_get_parent(GTK_WIDGET(h.view))) return;
  gtk_container_add(GTK_CONTAINER(h.overlay), GTK_WIDGET(h.view));
  g_object_unref(h.view);  // the window holds it now
  // A file dropped on the window does nothing.
  gtk_drag_dest_unset(GTK_WIDGET(h.view));
  gtk_widget_show(GTK_WIDGET(h.view));
  if (h.context.windows.front().focus) gtk_widget_grab_focus(GTK_WIDGET(h.view));
}

void create_main_window() {
  Host& h = *g_host;
  if (h.window) return;
  const WindowConfig& cfg = h.context.windows.front();
  if (!h.view_deferred) make_main_view();

  h.window = gtk_application_window_new(h.app);
  GtkWindow* win = GTK_WINDOW(h.window);
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  GdkGeometry limits{};
  limits.min_width = cfg.min_width;
  limits.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(h.window), FALSE);
  if (cfg.maximized) gtk_window_maximize(win);
  h.overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(h.window), h.overlay);
  attach_main_view();
  gtk_drag_dest_unset(h.window);

  g_signal_connect(h.window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(h.window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
  g_signal_connect(h.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(h.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);

  show_launch_picture_when_ready();
  if (cfg.visible) gtk_widget_show_all(h.window);
  if (cfg.focus) gtk_window_present(win);

  auto hooks = h.window_hooks;
  for (auto& hook : hooks) hook();
}

void setup_web_context() {
  Host& h = *g_host;
  h.drawing_policy = drawing_policy(h.automation);
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), h.context.identifier.c_str(), "webview", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_data_dir(), h.context.identifier.c_str(),
                                      "webview-cache", nullptr));
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr);
  // The web process measures its own memory every 30 s by default, on its main thread, by reading
  // every mapping the kernel lists for it: a 20-60 ms stall of the page each time, felt as a hitch
  // while photos are stepped through. It only frees caches when the process outgrows its limits,
  // which this page does not come near; the system's own memory pressure still reaches it.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  h.web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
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

bool driven_by_automation() {
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr ||
         std::getenv("WEBKIT_INSPECTOR_PIPE") != nullptr;
}

// Drawing that is never accelerated uses no OpenGL in this process: neither the GPU buffer
// sharing that WebKit otherwise sets up in both processes before the first page loads (an EGL
// display in each, on the software rasteriser when there is no GPU), nor the GL context GTK
// makes for the web view. Said before anything starts, the window and the web process come up
// sooner. A choice already made in the environment stands.
//
// WebKit also asks an EGL display of this process which GPU device the web process should use,
// when it starts that process: on a machine without a GPU that loads Mesa's software rasteriser
// (and LLVM) and holds the main loop for about 150 ms while the window should appear. Naming the
// device answers the question without EGL; the name is never opened, since buffers are shared
// only through GPU memory, which is turned off above.
void prepare_process_environment() {
  if (drawing_policy(driven_by_automation()) != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) return;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderDevice, FALSE);
}

GtkWindow* main_window() { return g_host && g_host->window ? GTK_WINDOW(g_host->window) : nullptr; }

}  // namespace yarvo::host

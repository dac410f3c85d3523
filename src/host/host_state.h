// The running host's state and the pieces its parts share: the application, the window `main`
// and its web view, the registered services, the page's event listeners. GTK and WebKit types
// stay inside the host: nothing outside src/host/ includes this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/launch_frame.h"
#include "host/page_events.h"
#include "host/serial_worker.h"

namespace yarvo::imaging {
class HeicViews;
}

namespace yarvo::host {

struct WindowTracking;  // services_window.cpp
struct UpdaterState;    // services_updater.cpp

inline constexpr const char* kScheme = "yarvo";
inline constexpr const char* kOrigin = "yarvo://localhost";

struct Host {
  AppBuilder builder;
  AppContext context;
  RunEventHandler on_run_event;
  std::vector<std::string> args;

  GtkApplication* app = nullptr;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Holds the web view, and over it the launch picture while the page has not drawn its own.
  GtkWidget* overlay = nullptr;
  GtkWidget* launch_frame = nullptr;
  // Where the page lays its stage's picture, as it last said (kept between launches).
  StageArea stage_area;
  bool view_loading = false;
  // The web context and view are made only once the window's first frame, with the launch's
  // photo, is on screen: loading WebKit's parts would hold that frame back.
  bool view_deferred = false;
  // The desktop's installed font family, looked up off the main thread while the view is made.
  std::future<std::string> desktop_font;
  bool automation = false;
  // WebKit's drawing policy, when the program chooses it (see window.cpp); else WebKit's own.
  std::optional<WebKitHardwareAccelerationPolicy> drawing_policy;
  bool started = false;

  std::map<std::string, ServiceHandler> services;
  std::vector<std::function<void()>> window_hooks;
  PageEvents page_events;  // what the page listens to, and the events kept until it does

  // Command bodies: the edits in arrival order, the reads beside them; every command on a file in
  // order with the edits of that file (the page relies on that order).
  std::unique_ptr<CommandLanes> command_lanes = std::make_unique<CommandLanes>("yarvo-edits", "yarvo-reads");
  // The file service's reads and writes, in arrival order, beside the commands.
  std::unique_ptr<SerialWorker> file_worker = std::make_unique<SerialWorker>("yarvo-files");
  // Renditions made by the core, one at a time (each holds a full-size picture).
  std::unique_ptr<SerialWorker> rendition_worker = std::make_unique<SerialWorker>("yarvo-renditions");

  // The services' own state, made as each group registers. A job on a worker thread holds its
  // own share, so the state lasts until the last job that uses it is done.
  std::shared_ptr<WindowTracking> window_tracking;     // the full-screen switch, focus
  std::shared_ptr<imaging::HeicViews> heic_views;      // a HEIC photo's rendition and screen copy
  std::shared_ptr<UpdaterState> updater;               // the offered and downloaded release
};

// The running host; null before run_application and after it returns.
extern Host* g_host;

// The window (null when there is none), for the services that need it.
GtkWindow* main_window();

// ---- scheme (scheme.cpp) ----
// Serves one request of the yarvo: scheme: a page file, a command or a service request.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer);

// ---- request checks (request_checks.cpp) ----
// True for a request sent by our own window's page, served from our scheme.
bool from_our_page(WebKitURISchemeRequest* request);
// The web view's navigation policy: only our own scheme, no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer);

// ---- events (events.cpp) ----
void register_core_services();  // event:listen, event:unlisten
// A new document starts with no listeners of its own.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer);

// ---- window and web view (window.cpp) ----
void setup_web_context();
// The user's languages, most wanted first, as the web view is given them (e.g. "en-US").
std::vector<std::string> preferred_languages();
// True when a web driver started the program (its session drives the web view).
bool driven_by_automation();
// Makes the web view of the window `main`, before the window exists. Cheap: no process starts.
void make_main_view();
// Starts loading the page of the window `main`'s view (once), and names the desktop's font to it.
// This starts the web process, so it is asked right after the setup hook: what the hook starts
// (reading ahead a command-line path) runs while the web process starts instead of after it.
void load_main_view();
// Drops a view that no window took (a launch that handed its files to the running instance).
void drop_main_view();
// Makes the window `main`, with its web view unless that is deferred (view_deferred).
void create_main_window();
// Puts the web view into the window (once both exist).
void attach_main_view();
void set_default_icon(const AppContext& ctx);
void notify_run_event(RunEvent event);

// ---- the page's alerts and confirmations (script_dialogs.cpp) ----
// Shows them as the program's own message dialogs.
void show_script_dialogs_as_own(WebKitWebView* view);

}  // namespace yarvo::host

// The application's life: single instance, start-up, activation, files handed over by a second
// launch, shortcuts, shutdown, and the public face of the host (services, context, arguments).
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/events.h"
#include "host/host_state.h"
#include "host/services_internal.h"
#include "host/process_status.h"
#include "platform/gobject_ptr.h"

namespace yarvo::host {

Host* g_host = nullptr;

namespace {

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

// The primary instance's start: the default icon and the quit and close shortcuts. GApplication
// emits it inside the registration, so it is connected before registering.
void connect_startup(GtkApplication* app) {
  g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication* a, gpointer) {
                     set_default_icon(g_host->context);
                     add_accelerators(GTK_APPLICATION(a));
                   }),
                   nullptr);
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
  load_main_view_after_launch_frame();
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

// A window needs a display. Without one, the reason and GTK's own hint (the display it tried).
std::optional<SetupFailure> display_failure() {
  if (gtk_init_check(nullptr, nullptr)) return std::nullopt;
  const char* wanted = gdk_get_display_arg_name();
  if (!wanted) wanted = std::getenv("WAYLAND_DISPLAY");
  if (!wanted) wanted = std::getenv("DISPLAY");
  return SetupFailure{"the window \"main\" cannot be created: no display could be opened",
                      std::string("cannot open display: ") + (wanted ? wanted : "")};
}

// Arguments the WebDriver adds for itself never count as files to open.
std::vector<std::string> program_arguments(std::vector<std::string> args, bool automation) {
  if (!automation) return args;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (i == 0 || args[i] != "--automation") out.push_back(args[i]);
  return out;
}

}  // namespace

void register_service_operation(const std::string& operation, ServiceHandler handler) {
  if (g_host) g_host->services[operation] = std::move(handler);
}

const AppContext& context() { return g_host->context; }
const std::vector<std::string>& program_args() { return g_host->args; }

void on_main_window_created(std::function<void()> hook) {
  if (!g_host) return;
  if (g_host->window) hook();
  g_host->window_hooks.push_back(std::move(hook));
}

int run_application(AppBuilder builder, AppContext context, RunEventHandler on_run_event,
                    std::vector<std::string> args) {
  auto host = std::make_unique<Host>();
  g_host = host.get();
  host->automation = driven_by_automation();
  host->args = program_arguments(std::move(args), host->automation);
  host->builder = std::move(builder);
  host->context = std::move(context);
  host->on_run_event = std::move(on_run_event);
  set_event_emitter(emit_to_page);
  // The window's first frame is made ready from the first moment, while GTK and the window start.
  host->stage_area = read_stage_area(stage_area_file(host->context.identifier));
  const bool launch_picture =
      prepare_launch_picture(host->args.size() > 1 ? host->args[1] : "", host->stage_area, host->context.identifier);

  // Without a display no window can be made (and GTK would end the process at the first
  // registration): say why and stop before anything starts.
  if (auto failure = display_failure()) {
    const int status = host->builder.setup_failed ? host->builder.setup_failed(*failure) : 1;
    set_event_emitter(nullptr);
    g_host = nullptr;
    return status;
  }

  // The web view is made now; the window takes it when the loop is ready, and its page starts
  // loading right after the setup hook (load_main_view), which starts the reading ahead of a
  // command-line path: WebKit's start of the web process holds the main thread for a while, and
  // that reading runs meanwhile. When the window's first frame shows a launch picture, the web
  // view is made once that frame is on screen instead: making it takes about as long as the
  // rest of the window.
  host->view_deferred = launch_picture && !host->automation;
  if (!host->view_deferred) {
    setup_web_context();
    make_main_view();
  }

  // Single instance: a second launch hands its files to the first and ends.
  host->app = gtk_application_new(host->context.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  connect_startup(host->app);
  GErrorPtr error;
  if (!g_application_register(G_APPLICATION(host->app), nullptr, error.out())) {
    // No session bus: run on as a plain instance.
    g_object_unref(host->app);
    host->app = gtk_application_new(host->context.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    connect_startup(host->app);
  } else if (g_application_get_is_remote(G_APPLICATION(host->app))) {
    std::vector<GFile*> files;
    for (std::size_t i = 1; i < host->args.size(); ++i)
      files.push_back(g_file_new_for_commandline_arg(host->args[i].c_str()));
    if (files.empty()) g_application_activate(G_APPLICATION(host->app));
    else g_application_open(G_APPLICATION(host->app), files.data(), static_cast<gint>(files.size()), "");
    for (auto* f : files) g_object_unref(f);
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(host->app)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    drop_main_view();
    g_object_unref(host->app);
    g_host = nullptr;
    return 0;
  }

  g_signal_connect(host->app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(host->app, "open", G_CALLBACK(on_open), nullptr);
  g_signal_connect(host->app, "shutdown", G_CALLBACK(on_shutdown), nullptr);

  register_core_services();
  register_builtin_services(host->builder.services);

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

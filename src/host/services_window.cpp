// The page's own window: the full-screen switch and the focus and full-screen events.
//
// The window manager decides when the window really is full screen, so a switch is answered
// from the window-state event that reports the change (at once when the window is already in
// the requested state). Every change is also sent to the page as "window-fullscreen", including
// those the window manager makes by itself, so the page's idea of the state never drifts.
// Everything here runs on the main thread.
#include <gtk/gtk.h>

#include <list>

#include "host/host_state.h"
#include "host/services_internal.h"

namespace yarvo::host {
namespace {

// How long a switch waits for the window manager before it answers anyway (a window manager
// that ignores the request must not leave the page waiting).
constexpr guint kFullscreenTimeoutMs = 2000;

struct PendingSwitch {
  unsigned id;
  Reply reply;
  guint timeout_source;
};

}  // namespace

struct WindowTracking {
  bool connected = false;
  bool fullscreen = false;
  std::optional<bool> focused;  // unknown until the first focus event
  std::list<PendingSwitch> pending;
  unsigned next_id = 1;
};

namespace {

WindowTracking& tracking() { return *g_host->window_tracking; }

const char* json_bool(bool value) { return value ? "true" : "false"; }

void answer_pending() {
  auto pending = std::move(tracking().pending);
  tracking().pending.clear();
  for (auto& p : pending) {
    g_source_remove(p.timeout_source);
    p.reply(null_answer());
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    bool now = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (now != tracking().fullscreen) {
      tracking().fullscreen = now;
      emit_to_page("window-fullscreen", json_bool(now));
    }
    answer_pending();
  }
  return GDK_EVENT_PROPAGATE;
}

void focus_changed(bool focused) {
  if (tracking().focused == focused) return;  // GTK may repeat itself
  tracking().focused = focused;
  emit_to_page("window-focus", json_bool(focused));
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer) {
  focus_changed(true);
  return GDK_EVENT_PROPAGATE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer) {
  focus_changed(false);
  return GDK_EVENT_PROPAGATE;
}

void connect_window() {
  auto* window = GTK_WIDGET(main_window());
  if (!window || tracking().connected) return;
  tracking().connected = true;
  if (GdkWindow* gdk = gtk_widget_get_window(window))
    tracking().fullscreen = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     if (!g_host || !g_host->window_tracking) return;  // the host has ended
                     tracking().connected = false;
                     answer_pending();
                   }),
                   nullptr);
}

gboolean on_switch_timeout(gpointer data) {
  unsigned id = GPOINTER_TO_UINT(data);
  auto& pending = tracking().pending;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->id != id) continue;
    Reply reply = std::move(it->reply);
    pending.erase(it);
    // Tell the page where the window really stands.
    emit_to_page("window-fullscreen", json_bool(tracking().fullscreen));
    reply(null_answer());
    break;
  }
  return G_SOURCE_REMOVE;
}

void set_fullscreen(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto wanted = bool_arg(request, "fullscreen", bad);
  if (!wanted) return reply(invalid_args(request, "fullscreen"));
  auto* window = main_window();
  if (!window) return reply(Refusal{"the window does not exist"});
  connect_window();
  // Already there, unless a switch the other way is still under way: then this request must
  // still reach the window manager, or the window would end in the earlier request's state.
  if (*wanted == tracking().fullscreen && tracking().pending.empty()) return reply(null_answer());
  unsigned id = tracking().next_id++;
  guint source = g_timeout_add(kFullscreenTimeoutMs, on_switch_timeout, GUINT_TO_POINTER(id));
  tracking().pending.push_back({id, std::move(reply), source});
  if (*wanted) gtk_window_fullscreen(window);
  else gtk_window_unfullscreen(window);
}

void is_fullscreen(const ServiceRequest&, Reply reply) {
  connect_window();
  reply(json_answer(tracking().fullscreen));
}

}  // namespace

void register_window_services() {
  if (g_host) g_host->window_tracking = std::make_shared<WindowTracking>();
  register_service_operation("window:set_fullscreen", set_fullscreen);
  register_service_operation("window:is_fullscreen", is_fullscreen);
  on_main_window_created(connect_window);
}

}  // namespace yarvo::host

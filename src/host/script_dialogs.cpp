// The page's alerts and confirmations shown as the program's own message dialogs: modal to the
// window, titled with its title, the message as plain text, and buttons in the interface
// language, which the page names through dialog:set_labels. They run without blocking the loop:
// the page's script waits until the dialog's answer closes WebKit's request.
//
// A web driver accepts and dismisses only the dialogs that WebKit draws itself, so while one
// drives the view WebKit keeps its own (YARVO_OWN_SCRIPT_DIALOGS=1 shows ours there too, for the
// end-to-end test that looks at them).
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/dialog_text.h"
#include "host/host_state.h"
#include "host/services_internal.h"

namespace yarvo::host {
namespace {

struct Labels {
  std::string ok = "OK";
  std::string cancel = "Cancel";
};
Labels g_labels;

struct ScriptDialogJob {
  WebKitScriptDialog* request;
  bool answered = false;
};

// Answers WebKit's request once: a confirmation is confirmed only by the OK button.
void answer(ScriptDialogJob* job, bool ok) {
  if (job->answered) return;
  job->answered = true;
  if (webkit_script_dialog_get_dialog_type(job->request) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(job->request, ok ? TRUE : FALSE);
  webkit_script_dialog_close(job->request);
}

void on_response(GtkDialog* dialog, gint response, gpointer user_data) {
  answer(static_cast<ScriptDialogJob*>(user_data), response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (its window closed) cancels.
void on_destroyed(gpointer user_data, GClosure*) {
  auto* job = static_cast<ScriptDialogJob*>(user_data);
  answer(job, false);
  webkit_script_dialog_unref(job->request);
  delete job;
}

bool own_dialogs_under_automation() {
  const char* value = std::getenv("YARVO_OWN_SCRIPT_DIALOGS");
  return value && std::strcmp(value, "1") == 0;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  if (webkit_web_view_is_controlled_by_automation(view) && !own_dialogs_under_automation())
    return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // "%s": the message is shown as plain text, never read as a format or as markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(request));
  const gchar* title = parent ? gtk_window_get_title(parent) : nullptr;
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title : context().product_name.c_str());
  if (confirm)
    gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(g_labels.cancel).c_str(),
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(g_labels.ok).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* job = new ScriptDialogJob{webkit_script_dialog_ref(request)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), job,
                        on_destroyed, GConnectFlags(0));
  gtk_widget_show_all(dialog);
  return TRUE;
}

void set_labels(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto ok = text_arg(request, "okLabel", bad);
  if (bad || !ok || ok->empty()) return reply(invalid_args(request, "okLabel"));
  auto cancel = text_arg(request, "cancelLabel", bad);
  if (bad || !cancel || cancel->empty()) return reply(invalid_args(request, "cancelLabel"));
  g_labels = {*ok, *cancel};
  reply(null_answer());
}

}  // namespace

void register_script_dialog_services() { register_service_operation("dialog:set_labels", set_labels); }

void show_script_dialogs_as_own(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace yarvo::host

// Native dialogs: the open-file / choose-folder chooser and the message boxes. Each is modal to
// the main window and runs without blocking the loop: the answer goes back from the dialog's
// "response" handler.
#include <gtk/gtk.h>

#include <sys/stat.h>

#include "host/dialog_text.h"
#include "host/host_state.h"
#include "host/services_internal.h"

namespace yarvo::host {
namespace {

GtkWindow* parent_window() { return main_window(); }

// ---- open dialog ----------------------------------------------------------------------------

struct OpenJob {
  Reply reply;
};

// Cancelling, closing, or accepting without a local file name all leave the answer at JSON null,
// so the page sees null rather than a refusal. The handler frees its job, so it must run just once
// per dialog.
void on_open_response(GtkNativeDialog* dialog, gint response, gpointer user_data) {
  auto* job = static_cast<OpenJob*>(user_data);
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      answer = file;
      g_free(file);
    }
  }
  job->reply(json_answer(answer));
  delete job;
  // A native dialog is not a widget that GTK owns: the reference from gtk_file_chooser_native_new
  // is ours and is dropped here, after its last use.
  g_object_unref(dialog);
}

// All arguments are checked before any GTK object is made, so a refusal leaves nothing to clean
// up. `bad` is tested after each read, so the refusal names the right key.
void open_dialog(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  bool directory = bool_arg(request, "directory", bad).value_or(false);
  if (bad) return reply(invalid_args(request, "directory"));
  auto title = text_arg(request, "title", bad);
  if (bad) return reply(invalid_args(request, "title"));
  auto default_path = text_arg(request, "defaultPath", bad);
  if (bad) return reply(invalid_args(request, "defaultPath"));
  const nlohmann::json* filters = nullptr;
  if (request.args.contains("filters") && !request.args["filters"].is_null()) {
    filters = &request.args["filters"];
    bool ok = filters->is_array();
    // Once `ok` is false, the loops run over empty arrays and the && chains stop early, so no key
    // is indexed before it is known to exist. With extensions ["png", 3], the 3 clears `ok` and
    // the whole request is refused.
    for (const auto& f : ok ? *filters : nlohmann::json::array()) {
      ok = ok && f.is_object() && f.contains("name") && f["name"].is_string() &&
           f.contains("extensions") && f["extensions"].is_array();
      for (const auto& e : ok ? f["extensions"] : nlohmann::json::array()) ok = ok && e.is_string();
    }
    if (!ok) return reply(invalid_args(request, "filters"));
  }

  const char* fallback_title = directory ? "Open Folder" : "Open";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title ? title->c_str() : fallback_title, parent_window(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The answer is a file name, which a remote location may not have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Filters are validated for both modes but applied only when choosing files.
  if (filters && !directory) {
    for (const auto& f : *filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f["name"].get_ref<const std::string&>().c_str());
      for (const auto& e : f["extensions"])
        gtk_file_filter_add_pattern(filter, extension_pattern(e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  if (default_path && !default_path->empty()) {
    struct stat st;
    // stat follows links, so a link to a folder opens that folder. Any other path goes to
    // set_filename, which opens the parent and selects the entry: "/a/b.png" shows "/a" with b.png
    // selected.
    if (::stat(default_path->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, default_path->c_str());
  } else if (directory) {
    // GTK would start in its list of recent files, where no folder can be chosen.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  // From here the handler owns the job. It is connected before the dialog is shown, so no response
  // can be missed.
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response),
                   new OpenJob{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// ---- message boxes --------------------------------------------------------------------------

struct MessageJob {
  Reply reply;
  // Chooses the form of the answer: true or false for a question, null for a plain message.
  bool question = false;
  // Set once `reply` has been used, so that the destroy path does not answer again.
  bool answered = false;
};

// Only the Yes button gives true; No, Escape and the window's close button all give false.
void on_message_response(GtkDialog* dialog, gint response, gpointer user_data) {
  auto* job = static_cast<MessageJob*>(user_data);
  if (!job->answered) {
    job->answered = true;
    job->reply(job->question ? json_answer(response == GTK_RESPONSE_YES) : null_answer());
  }
  // Destroying the dialog leads to on_message_destroyed, which deletes the job. `answered` must be
  // set before this, and `job` must not be touched after it.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (its parent closed) answers "no".
void on_message_destroyed(gpointer user_data, GClosure*) {
  // The one place the job is freed, whether the dialog was answered or destroyed with its parent.
  auto* job = static_cast<MessageJob*>(user_data);
  if (!job->answered) job->reply(job->question ? json_answer(false) : null_answer());
  delete job;
}

// An absent kind equals neither string, so it falls through to the information icon, as an unknown
// one does.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void message_box(const ServiceRequest& request, Reply reply, bool question) {
  bool bad = false;
  auto text = text_arg(request, "message", bad);
  // The message is the one required argument, so its absence is refused too; the others are
  // refused only when mistyped.
  if (!text) return reply(invalid_args(request, "message"));
  auto title = text_arg(request, "title", bad);
  if (bad) return reply(invalid_args(request, "title"));
  auto kind = text_arg(request, "kind", bad);
  if (bad) return reply(invalid_args(request, "kind"));
  auto ok_label = text_arg(request, "okLabel", bad);
  if (bad) return reply(invalid_args(request, "okLabel"));
  auto cancel_label = text_arg(request, "cancelLabel", bad);
  if (bad) return reply(invalid_args(request, "cancelLabel"));

  // "%s": the message is shown as plain text, never read as a format or as markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(kind), GTK_BUTTONS_NONE, "%s", text->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : context().product_name.c_str());
  // GTK_BUTTONS_NONE left the dialog without buttons. A question gets No, then Yes; a plain
  // message gets a single button, and its cancelLabel is checked but not used.
  if (question) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(cancel_label.value_or("No")).c_str(),
                          GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(ok_label.value_or("Yes")).c_str(),
                          GTK_RESPONSE_YES);
    // The default response is what Enter gives, so Enter answers yes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(ok_label.value_or("OK")).c_str(),
                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  // Both handlers share this job, and `answered` starts out false.
  auto* job = new MessageJob{std::move(reply), question};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), job);
  // The handler is empty on purpose: the connection exists for its closure notify, which GLib
  // calls when the dialog's handlers are released.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), job,
                        on_message_destroyed, GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

}  // namespace

void register_dialog_services() {
  register_service_operation("dialog:open", open_dialog);
  // Both operations take the same arguments and differ only in the flag passed to message_box.
  register_service_operation("dialog:ask", [](const ServiceRequest& request, Reply reply) {
    message_box(request, std::move(reply), true);
  });
  register_service_operation("dialog:message", [](const ServiceRequest& request, Reply reply) {
    message_box(request, std::move(reply), false);
  });
}

}  // namespace yarvo::host

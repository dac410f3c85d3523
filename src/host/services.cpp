// Registration of the built-in services, and the small application and path operations.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "base/file_system.h"
#include "host/process_status.h"
#include "host/host_state.h"
#include "host/services_internal.h"
#include "platform/user_dirs.h"

namespace yarvo::host {

// Compact output on one line. By default dump() throws on bytes that are not valid UTF-8, which a
// Linux path may contain; the replace handler writes U+FFFD for them, so such an answer still goes
// out.
CommandAnswer json_answer(const nlohmann::json& value) {
  return JsonAnswer{value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

CommandAnswer null_answer() { return JsonAnswer{"null"}; }

namespace {

// Null covers three cases: arguments that are not an object, an absent key and a JSON null.
// Otherwise the pointer leads into request.args and lives no longer than the request.
const nlohmann::json* arg(const ServiceRequest& request, const char* key) {
  if (!request.args.is_object()) return nullptr;
  auto it = request.args.find(key);
  if (it == request.args.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

// `bad` is only ever raised, so callers can pass one flag through several calls if they test it
// after each. Where the argument is required, testing the result alone catches both missing and
// mistyped values.
std::optional<std::string> text_arg(const ServiceRequest& request, const char* key, bool& bad) {
  const nlohmann::json* value = arg(request, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return value->get<std::string>();
}

// Nothing is converted: 0, 1 and "true" all raise `bad`.
std::optional<bool> bool_arg(const ServiceRequest& request, const char* key, bool& bad) {
  const nlohmann::json* value = arg(request, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    bad = true;
    return std::nullopt;
  }
  return value->get<bool>();
}

CommandAnswer invalid_args(const ServiceRequest& request, const char* key) {
  return Refusal{"invalid args for " + request.operation + ": `" + key + "` is missing or of the wrong type"};
}

namespace {

// One heap object carries the call across threads: the pool thread writes `answer`, then the main
// thread reads it and frees the job.
struct OffMainJob {
  std::function<CommandAnswer()> work;
  Reply reply;
  CommandAnswer answer = Refusal{"the operation did not run"};
};

// Exceptions are turned into refusals here because they must not unwind through GLib's C frames.
void off_main_thread(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto* job = static_cast<OffMainJob*>(task_data);
  try {
    job->answer = job->work();
  } catch (const std::exception& e) {
    job->answer = Refusal{e.what()};
  } catch (...) {
    job->answer = Refusal{"the operation failed"};
  }
  // Hands the job over to the main thread, so it comes after the last write to `answer`. The
  // boolean itself is not read.
  g_task_return_boolean(task, TRUE);
}

void off_main_done(GObject*, GAsyncResult*, gpointer user_data) {
  auto* job = static_cast<OffMainJob*>(user_data);
  job->reply(std::move(job->answer));
  delete job;
}

// Empty until a quit is requested, which keeps "quit with 0" apart from "no quit requested".
std::optional<int> g_exit_status;

}  // namespace

void answer_off_main_thread(std::function<CommandAnswer()> work, Reply reply) {
  auto* job = new OffMainJob{std::move(work), std::move(reply)};
  // The completion runs in the main thread's context, where the task is made.
  GTask* task = g_task_new(nullptr, nullptr, off_main_done, job);
  // No destroy function, because off_main_done deletes the job; a second owner would free it
  // twice.
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, off_main_thread);
  // GTask holds its own reference until the completion has run, so ours can go now.
  g_object_unref(task);
}

// Needs g_host and its workers to exist already. The order holds within a lane; the two lanes run
// independently of each other.
void answer_in_order(Lane lane, std::function<CommandAnswer()> work, Reply reply) {
  SerialWorker& worker = lane == Lane::Files ? *g_host->file_worker : *g_host->rendition_worker;
  worker.post(std::move(work), std::move(reply));
}

std::optional<int> requested_exit_status() { return g_exit_status; }

// The quit waits for an idle callback, so a caller can reply first and the current handler returns
// before the loop ends. A second call before then replaces the status.
void quit_application(int status) {
  g_exit_status = status;
  g_idle_add(
      [](gpointer) -> gboolean {
        // g_application_quit takes no status, hence g_exit_status. With no default application
        // there is no loop to leave, and the process exits directly.
        if (GApplication* app = g_application_get_default()) {
          g_application_quit(app);
        } else {
          std::fflush(nullptr);
          std::exit(g_exit_status.value_or(0));
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// ---- application information ---------------------------------------------------------------

void register_app_services() {
  register_service_operation("app:version", [](const ServiceRequest&, Reply reply) {
    reply(json_answer(context().version));
  });
  register_service_operation("app:name", [](const ServiceRequest&, Reply reply) {
    reply(json_answer(context().product_name));
  });
}

// ---- paths ----------------------------------------------------------------------------------

void register_path_services() {
  register_service_operation("path:resolve_directory", [](const ServiceRequest& request,
                                                          Reply reply) {
    bool bad = false;
    auto name = text_arg(request, "directory", bad);
    if (!name) return reply(invalid_args(request, "directory"));
    auto which = platform::parse_standard_folder(*name);
    if (!which) return reply(Refusal{"unknown standard folder: " + *name});
    reply(json_answer(platform::standard_folder_path(*which)));
  });
  // A path as the program's own working folder reads it (a path handed on the command line may be
  // relative): made absolute and lexically normal ("." and ".." taken out, no link followed).
  register_service_operation("path:resolve", [](const ServiceRequest& request, Reply reply) {
    bool bad = false;
    auto path = text_arg(request, "path", bad);
    // A JSON string may hold a NUL, where C path functions would stop: "/a\0b" would be read as
    // "/a".
    if (!path || path->find('\0') != std::string::npos) return reply(invalid_args(request, "path"));
    reply(json_answer(resolve_against_working_folder(*path)));
  });
}

// ---- all of them ----------------------------------------------------------------------------

void register_builtin_services(const std::vector<std::string>& order) {
  // Names outside these four are passed over; the groups after the loop are registered whatever
  // the list holds.
  for (const auto& service : order) {
    if (service == "dialog") register_dialog_services();
    else if (service == "fs") register_file_services();
    else if (service == "updater") register_update_services();
    else if (service == "process") register_process_services();
  }
  register_app_services();
  register_path_services();
  register_window_services();
  register_launch_frame_services();
  register_image_services();
  register_script_dialog_services();
}

}  // namespace yarvo::host

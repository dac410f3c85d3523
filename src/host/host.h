// The host: one GTK window with a WebKitGTK web view showing the embedded page, the transport
// of commands, built-in services and events between the page and the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bridge_types.h"
#include "base/run_event.h"
#include "context/app_context.h"

namespace yarvo::host {

using CommandHandler = std::function<bool(const CommandRequest&, CommandAnswer&)>;
// How a command runs beside the others and the files it touches; asked on the main loop when
// the request arrives.
using CommandAccessReader = std::function<CommandAccess(const CommandRequest&)>;
using SetupHook = std::function<void(const std::vector<std::string>& args)>;
using RunEventHandler = std::function<void(const RunEvent&)>;

// Why the window could not be made: the failure itself and a hint on what to do about it.
struct SetupFailure {
  std::string reason;
  std::string hint;
};

struct AppBuilder {
  std::vector<std::string> services;  // the built-in services, in registration order
  CommandHandler command_handler;
  // Without it every command runs on the edit lane, one at a time in arrival order.
  CommandAccessReader command_access;
  SetupHook setup;
  // Called instead of running the loop when no window can be made; answers the exit status.
  std::function<int(const SetupFailure&)> setup_failed;
};

// Settles what the web engine reads from the process's environment. Called first, before the
// program starts any thread: the environment is changed only while nothing else reads it.
void prepare_process_environment();

// Builds the application and runs its loop; returns the exit status.
int run_application(AppBuilder builder, AppContext context, RunEventHandler on_run_event,
                     std::vector<std::string> args);

// ---- Built-in services ---------------------------------------------------------------------

// One request of the page to a built-in service, e.g. operation "fs:read_file".
struct ServiceRequest {
  std::string operation;
  nlohmann::json args = nlohmann::json::object();
  Bytes binary;              // raw bytes sent beside the JSON arguments (whole-file writes)
  std::string window_label;  // the label of the window whose page sent it
  bool from_local_page = false;  // sent by our own embedded page
};

// Answers a service request exactly once, on the main thread.
using Reply = std::function<void(CommandAnswer)>;
using ServiceHandler = std::function<void(const ServiceRequest&, Reply)>;

// Registers the handler of one operation (replacing any earlier one).
void register_service_operation(const std::string& operation, ServiceHandler handler);

// Permission check of a built-in service request: nullopt when allowed, else the refusal text.
std::optional<std::string> check_service_request(const PermissionSet& permissions,
                                                 const ServiceRequest& request);

// Registers the built-in services (dialogs, files, updates, process, window, app, events).
// Called once by run_application, in the builder's service order.
void register_builtin_services(const std::vector<std::string>& order);

// The program's arguments, its own path first, without the switches a web driver adds.
const std::vector<std::string>& program_args();

// The running application's context (valid while the loop runs).
const AppContext& context();

// Runs `hook` on the main thread once the window `main` and its web view exist (at once when
// they already do). Services use it to connect to window signals (focus, full screen).
void on_main_window_created(std::function<void()> hook);

// Emits an event to the page (any thread).
void emit_to_page(const std::string& name, const std::string& payload_json);

}  // namespace yarvo::host

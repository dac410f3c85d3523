// Process control: exit, and relaunch (the same program file, arguments and environment,
// started once this process has ended).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/services_internal.h"
#include "platform/relaunch.h"

namespace yarvo::host {
namespace {

void exit_process(const ServiceRequest& request, Reply reply) {
  int code = 0;
  if (request.args.is_object() && request.args.contains("code") &&
      !request.args["code"].is_null()) {
    const auto& value = request.args["code"];
    if (!value.is_number_integer() || value.get<long long>() < INT32_MIN ||
        value.get<long long>() > INT32_MAX)
      return reply(invalid_args(request, "code"));
    code = value.get<int>();
  }
  reply(null_answer());
  quit_application(code);
}

void restart_process(const ServiceRequest&, Reply reply) {
  std::string error;
  // The web driver's settings are for the process it started: the new one starts as a user's
  // would, without them (program_args() has already left out the driver's switches).
  auto command =
      platform::own_launch_command({"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_PIPE"}, error);
  if (!command) return reply(Refusal{error});
  command->argv = program_args();
  if (auto failure = platform::start_after_exit(*command)) return reply(Refusal{*failure});
  reply(null_answer());
  quit_application(0);
}

}  // namespace

void register_process_services() {
  register_service_operation("process:exit", exit_process);
  register_service_operation("process:restart", restart_process);
}

}  // namespace yarvo::host

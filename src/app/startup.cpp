#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/events.h"
#include "base/quote.h"
#include "context/app_context.h"
#include "context/assets.h"
#include "files/warm_up.h"
#include "host/host.h"
#include "platform/allocator.h"
#include "platform/vips_runtime.h"
#include "shell/dispatch.h"
#include "shell/run_events.h"

namespace yarvo {

void setup_app(const std::vector<std::string>& args) {
  std::cout << "[Yarvo] Startup args: " << quote_args(args) << "\n" << std::flush;
  if (args.size() < 2) return;
  const std::string& file = args[1];
  std::cout << "[Yarvo] Opening file from args: " << file << "\n" << std::flush;
  // While the web process starts and the page loads, the file and its folder are read into the
  // system's caches and the image library starts (it loads its format modules), so that the
  // page's first requests for the photo wait neither for the disk nor for the library. Without a
  // thread each is simply done at the first request.
  try {
    std::thread(warm_up_path, file).detach();
    std::thread([] { imaging::ensure_vips(); }).detach();
  } catch (const std::system_error&) {
  }
  // Announced now: the host hands it to the page's "file-open" listener as soon as there is one,
  // however late the page starts listening.
  emit_event("file-open", nlohmann::json(file).dump(-1, ' ', false,
                                                    nlohmann::json::error_handler_t::replace));
}

std::string setup_failure_text(const std::string& reason, const std::string& hint) {
  std::string text = "Failed to setup app: " + reason + "\n";
  if (!hint.empty()) text += hint + "\n";
  return text;
}

namespace {

// The exit status of a start-up that stopped before the loop ran.
constexpr int kStartupFailedStatus = 101;

struct ContextJob {
  ContextOverrides overrides;
  std::optional<AppContext> context;
  std::string error;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context(script_hash(), job->overrides);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv, ContextOverrides overrides) {
  platform::settle_allocator();
  host::prepare_process_environment();
  // The page's files are decompressed while the window and the web process start.
  prepare_assets_in_background();

  // 1-3. The builder: services in their order, the command handler, the setup hook.
  host::AppBuilder builder;
  builder.services = {"dialog", "fs", "updater", "process"};
  builder.command_handler = dispatch_command;
  builder.command_access = command_access;
  builder.setup = setup_app;
  builder.setup_failed = [](const host::SetupFailure& failure) {
    std::cerr << setup_failure_text(failure.reason, failure.hint) << std::flush;
    return kStartupFailedStatus;
  };

  // 4. The application context, built on a thread with an 8 MiB stack; the main thread waits.
  ContextJob job;
  job.overrides = std::move(overrides);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
    return 1;
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << "error while building the application context: " << job.error << "\n";
    return kStartupFailedStatus;
  }

  // 5-6. Build the application and run the loop.
  std::vector<std::string> args(argv, argv + argc);
  return host::run_application(std::move(builder), std::move(*job.context), handle_run_event,
                               std::move(args));
}

}  // namespace yarvo

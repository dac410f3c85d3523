// Updates: the check answers the newer release that the feed offers (or null); download and
// install fetch that same release beside the program, verify it against the key the program
// was built with and put it in place of the program. What the page sends selects nothing but
// the progress channel: the address, signature and key always come from the check and the
// build.
#include "host/services_updater.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "host/host_state.h"
#include "host/services_internal.h"
#include "platform/relaunch.h"
#include "updates/transfer.h"

namespace yarvo::host {
namespace {

using updates::Offer;
using updates::StagedFile;
using updates::UpdateSettings;

// The settings a test build puts in place of the program's own, before the host exists.
struct OverrideSettings {
  std::mutex mutex;
  std::optional<UpdateSettings> settings;
};

OverrideSettings& override_settings() {
  static OverrideSettings o;
  return o;
}

}  // namespace

struct UpdaterState {
  std::mutex mutex;
  std::optional<updates::Offer> offer;                // the release of the latest check that found one
  std::shared_ptr<updates::StagedFile> staged;        // downloaded and verified, waiting for install
  std::atomic<bool> busy{false};                      // a download or installation is running
};

namespace {

using State = std::shared_ptr<UpdaterState>;
State updater_state() { return g_host->updater; }

UpdateSettings current_settings() {
  {
    std::lock_guard lock(override_settings().mutex);
    if (override_settings().settings) return *override_settings().settings;
  }
  UpdateSettings settings;
  settings.endpoints = context().updater.endpoints;
  settings.pubkey = context().updater.pubkey;
  return settings;
}

nlohmann::json offer_json(const Offer& offer) {
  return {{"version", offer.version},
          {"currentVersion", offer.current_version},
          {"date", offer.date},
          {"body", offer.notes}};
}

// The installed program's file: the one this process was started from.
std::optional<std::filesystem::path> program_file(std::string& error) {
  auto command = platform::own_launch_command({}, error);
  if (!command) return std::nullopt;
  return std::filesystem::path(command->executable);
}

// Progress events on the page's channel. Pieces are added up and sent about a hundred times
// per download (and at least every 256 KiB of an unknown size), so a large file does not flood
// the page; the sum of the chunk lengths is always the number of bytes received.
class ProgressChannel {
 public:
  explicit ProgressChannel(std::string channel) : channel_(std::move(channel)) {}

  updates::DownloadEvents events() {
    updates::DownloadEvents e;
    e.started = [this](std::optional<std::uint64_t> length) {
      step_ = std::max<std::uint64_t>(length.value_or(0) / 100, 256 * 1024);
      nlohmann::json data = nlohmann::json::object();
      if (length) data["contentLength"] = *length;
      send({{"event", "Started"}, {"data", data}});
    };
    e.progress = [this](std::uint64_t n) {
      pending_ += n;
      if (pending_ >= step_) flush();
    };
    e.finished = [this] {
      flush();
      send({{"event", "Finished"}});
    };
    return e;
  }

 private:
  void flush() {
    if (pending_ == 0) return;
    send({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
  }
  void send(const nlohmann::json& payload) {
    if (!channel_.empty()) emit_to_page(channel_, payload.dump());
  }

  std::string channel_;
  std::uint64_t step_ = 256 * 1024;
  std::uint64_t pending_ = 0;
};

void check(const ServiceRequest&, Reply reply) {
  UpdateSettings settings = current_settings();
  std::string version = context().version;
  answer_off_main_thread(
      [state = updater_state(), settings, version]() -> CommandAnswer {
        auto choice = updates::check_for_update(settings, version);
        std::lock_guard lock(state->mutex);
        if (!choice.error.empty()) return Refusal{choice.error};
        state->offer = choice.offer;
        return choice.offer ? json_answer(offer_json(*choice.offer)) : null_answer();
      },
      std::move(reply));
}

// The offer that a download may fetch: the one of the latest check; a version named by the
// page must be that one.
std::optional<Offer> offered(UpdaterState& state, const ServiceRequest& request, std::string& error) {
  bool bad = false;
  auto version = text_arg(request, "version", bad);
  std::lock_guard lock(state.mutex);
  if (!state.offer) {
    error = "No update has been offered: check for updates first";
    return std::nullopt;
  }
  if (version && *version != state.offer->version) {
    error = "Version " + *version + " is not the offered update " + state.offer->version;
    return std::nullopt;
  }
  return state.offer;
}

enum class Steps { Download, Install, Both };

void run_update(const ServiceRequest& request, Reply reply, Steps steps) {
  bool bad = false;
  auto channel = text_arg(request, "channel", bad);
  if (bad) return reply(invalid_args(request, "channel"));
  (void)text_arg(request, "version", bad);
  if (bad) return reply(invalid_args(request, "version"));

  const State state = updater_state();
  std::string error;
  std::optional<Offer> offer = offered(*state, request, error);
  if (!offer) return reply(Refusal{error});
  if (state->busy.exchange(true)) return reply(Refusal{std::string(updates::kUpdateInProgressText)});
  std::shared_ptr<StagedFile> staged;
  {
    // A new download replaces the one waiting for installation, and its lock on the program.
    std::lock_guard lock(state->mutex);
    staged = std::move(state->staged);
  }
  if (steps != Steps::Install) {
    staged.reset();
  } else if (!staged) {
    state->busy = false;
    return reply(Refusal{std::string("No update has been downloaded")});
  }

  UpdateSettings settings = current_settings();
  answer_off_main_thread(
      [state, settings, offer = *offer, staged, steps, channel = channel.value_or("")]() mutable
      -> CommandAnswer {
        std::string error;
        if (steps != Steps::Install) {
          auto target = program_file(error);
          if (!target) return Refusal{"Cannot install the update: " + error};
          ProgressChannel progress(channel);
          auto file = updates::download_release(settings, offer, *target, progress.events(), error);
          if (!file) return Refusal{error};
          staged = std::make_shared<StagedFile>(std::move(*file));
        }
        if (steps == Steps::Download) {
          std::lock_guard lock(state->mutex);
          state->staged = std::move(staged);
          return null_answer();
        }
        auto failure = updates::install_release(settings, offer, *staged);
        staged.reset();  // its lock on the program goes before the answer, so a retry may start
        if (failure) return Refusal{*failure};
        return null_answer();
      },
      [state, reply = std::move(reply)](CommandAnswer answer) {
        state->busy = false;
        reply(std::move(answer));
      });
}

}  // namespace

void override_update_settings(UpdateSettings settings) {
  std::lock_guard lock(override_settings().mutex);
  override_settings().settings = std::move(settings);
}

void register_update_services() {
  if (g_host) g_host->updater = std::make_shared<UpdaterState>();
  updates::init_transfers();
  register_service_operation("updater:check", check);
  register_service_operation("updater:download", [](const ServiceRequest& r, Reply reply) {
    run_update(r, std::move(reply), Steps::Download);
  });
  register_service_operation("updater:install", [](const ServiceRequest& r, Reply reply) {
    run_update(r, std::move(reply), Steps::Install);
  });
  register_service_operation("updater:download_and_install", [](const ServiceRequest& r,
                                                                Reply reply) {
    run_update(r, std::move(reply), Steps::Both);
  });
}

}  // namespace yarvo::host

// The update steps: check the feed, download a release beside the installed program, verify its
// signature against the build's public key, and put it in place of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updates/feed.h"
#include "updates/minisign.h"
#include "updates/staging.h"

namespace yarvo::updates {

inline constexpr std::uint64_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxReleaseBytes = 1024ull * 1024 * 1024;

// Where updates come from and what they must be signed with: fixed when the program is built.
struct UpdateSettings {
  std::vector<std::string> endpoints;  // the feed address (one)
  std::string pubkey;                  // minisign public key (see minisign.h)
  std::string ca_file;                 // trusted authorities for the transfers; empty = system's
  long stall_seconds = 30;             // a transfer that receives nothing this long fails
  std::uint64_t max_release_bytes = kMaxReleaseBytes;
};

// The failure of a check when the build names no feed.
inline constexpr const char* kNoEndpointsText =
    "No updater endpoints are configured in this build";

// The build's public key, or the reason why updates are refused (never installed unverified).
Parsed<PublicKey> update_key(const UpdateSettings& settings);

// Fetches the feed and decides whether it offers a newer release than `current_version`.
FeedChoice check_for_update(const UpdateSettings& settings, const std::string& current_version);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads the release of `offer` into a temporary file beside `target` and verifies it; the
// verified file, or nullopt with `error` set (and nothing left behind). The file holds the lock on
// `target` for its life: while it exists, another download for `target` fails at once with
// kUpdateInProgressText.
std::optional<StagedFile> download_release(const UpdateSettings& settings, const Offer& offer,
                                           const std::filesystem::path& target,
                                           const DownloadEvents& events, std::string& error);

// Checks a staged release against the build's key and the offer's signature.
std::optional<std::string> verify_release(const UpdateSettings& settings, const Offer& offer,
                                          const StagedFile& staged);

// Verifies the staged release once more and renames it over the program.
std::optional<std::string> install_release(const UpdateSettings& settings, const Offer& offer,
                                           StagedFile& staged);

}  // namespace yarvo::updates

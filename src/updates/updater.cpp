/*
 * Carries an update from feed to installed program: the feed text yields an offer, the offer's
 * file is streamed into a staged file, and that file is checked against its signature before it is
 * handed back and again before it is installed. The functions keep no state between calls;
 * settings, offer and staged file are passed along by the caller. Failures travel as texts, each
 * prefixed with the step that failed.
 */
#include "updates/updater.h"

#include "updates/transfer.h"

namespace yarvo::updates {

namespace {

// The limit is a parameter because the feed and the release have different ones; max_redirects
// keeps its default.
TransferOptions transfer_options(const UpdateSettings& settings, std::uint64_t max_bytes) {
  TransferOptions options;
  options.max_bytes = max_bytes;
  options.ca_file = settings.ca_file;
  options.stall_seconds = settings.stall_seconds;
  return options;
}

}  // namespace

Parsed<PublicKey> update_key(const UpdateSettings& settings) {
  auto key = parse_public_key(settings.pubkey);
  if (!key.value)
    key.error = "Updates are refused: this build has no valid update public key (" + key.error + ")";
  return key;
}

FeedChoice check_for_update(const UpdateSettings& settings, const std::string& current_version) {
  // Only the first endpoint is ever used, so an empty first entry counts as having none.
  if (settings.endpoints.empty() || settings.endpoints.front().empty())
    return {std::nullopt, kNoEndpointsText};
  // Without a key nothing could ever be installed: refuse before going to the network.
  if (auto key = update_key(settings); !key.value) return {std::nullopt, key.error};
  std::string body;
  if (auto failure = fetch_text(settings.endpoints.front(), transfer_options(settings, kMaxFeedBytes), body))
    return {std::nullopt, "Cannot read the update feed: " + *failure};
  return choose_update(body, current_version);
}

std::optional<std::string> verify_release(const UpdateSettings& settings, const Offer& offer,
                                          const StagedFile& staged) {
  auto key = update_key(settings);
  if (!key.value) return key.error;
  auto signature = parse_signature(offer.signature);
  if (!signature.value) return "The update's signature is invalid: " + signature.error;
  // The signature is checked over the content of the staged file, not over the pieces as they
  // arrived, so a write that went wrong is caught too.
  auto failure = staged.with_content([&](std::span<const std::uint8_t> data) {
    return verify_signature(*key.value, *signature.value, data);
  });
  if (failure) return "The update's signature is invalid: " + *failure;
  return std::nullopt;
}

std::optional<StagedFile> download_release(const UpdateSettings& settings, const Offer& offer,
                                           const std::filesystem::path& target,
                                           const DownloadEvents& events, std::string& error) {
  // Refuse early what could never verify, before downloading anything.
  if (auto key = update_key(settings); !key.value) {
    error = key.error;
    return std::nullopt;
  }
  if (auto signature = parse_signature(offer.signature); !signature.value) {
    error = "The update's signature is invalid: " + signature.error;
    return std::nullopt;
  }
  auto staged = StagedFile::create(target, error);
  if (!staged) return std::nullopt;
  // The handlers capture locals by reference, which works because fetch blocks and is done with
  // them before it returns.
  TransferHandlers handlers;
  handlers.started = [&](std::optional<std::uint64_t> length) {
    if (events.started) events.started(length);
  };
  handlers.piece = [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    // Staged first, reported second: progress counts only bytes that were appended.
    if (auto failure = staged->append(piece)) return failure;
    if (events.progress) events.progress(piece.size());
    return std::nullopt;
  };
  if (auto failure = fetch(offer.url, transfer_options(settings, settings.max_release_bytes), handlers)) {
    error = "Cannot download the update: " + *failure;
    return std::nullopt;
  }
  // Fires when the transfer ends but before the signature check, so a caller may still get nullopt
  // after it.
  if (events.finished) events.finished();
  if (auto failure = verify_release(settings, offer, *staged)) {
    error = *failure;
    return std::nullopt;
  }
  return staged;
}

std::optional<std::string> install_release(const UpdateSettings& settings, const Offer& offer,
                                           StagedFile& staged) {
  // Checked again because time may have passed since the download, and the file could have changed
  // on disk meanwhile.
  if (auto failure = verify_release(settings, offer, staged)) return failure;
  return staged.install();
}

}  // namespace yarvo::updates

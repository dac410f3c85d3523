// HTTPS downloads with libcurl, for the update feed and the release files. Only https is ever
// spoken, redirects included; a body longer than its limit is refused, and a server that sends
// nothing for `stall_seconds` (while connecting or later) fails the transfer. Blocking: call
// these off the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace yarvo::updates {

struct TransferOptions {
  std::uint64_t max_bytes = 0;  // the longest body accepted
  std::string ca_file;          // trusted authorities; empty = the system's own
  int max_redirects = 5;
  long stall_seconds = 30;      // the longest wait for a connection, or for a byte once connected
};

struct TransferHandlers {
  // Once, before the first piece: the body's announced length, when the server gives one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Each received piece; answer a failure text to stop the transfer with it.
  std::function<std::optional<std::string>(std::span<const std::uint8_t> piece)> piece;
};

// Fetches `url`; nullopt on success, else the failure text (libcurl's for transport errors).
std::optional<std::string> fetch(const std::string& url, const TransferOptions& options,
                                 const TransferHandlers& handlers);

// Fetches a small text document into `body`.
std::optional<std::string> fetch_text(const std::string& url, const TransferOptions& options,
                                      std::string& body);

// Prepares libcurl; call once on the main thread before any transfer (later calls do nothing).
void init_transfers();

}  // namespace yarvo::updates

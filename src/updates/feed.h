// The update feed: a small JSON document that names the latest release (see
// docs/update-feed.md), and the choice of whether it is an update for this program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yarvo::updates {

// The platform key of this build's releases in the feed.
inline constexpr std::string_view kPlatform = "linux-x86_64";

// A release that the feed offers to this program.
struct Offer {
  std::string version;          // as the feed writes it
  std::string current_version;  // the running program's
  std::string date;             // may be empty
  std::string notes;            // may be empty
  std::string url;              // https address of the executable
  std::string signature;        // minisign signature text of the executable
};

// What a check found: an offer, nothing newer (both without error), or a failure text.
struct FeedChoice {
  std::optional<Offer> offer;
  std::string error;  // non-empty on failure
};

// Reads the feed document and decides: a release whose version is newer (semantic-version
// order) than `current_version` and that has an entry for `platform` with an https address and
// a signature is offered; an older or equal one is not; anything malformed is a failure.
FeedChoice choose_update(std::string_view feed_text, std::string_view current_version,
                         std::string_view platform = kPlatform);

// True for an absolute "https://host..." address (the only scheme updates travel over).
bool is_https_url(std::string_view url);

}  // namespace yarvo::updates

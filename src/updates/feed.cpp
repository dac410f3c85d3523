/*
 * Decides whether a feed document offers this program an update. Both versions are parsed first,
 * then the optional texts are checked, and only a newer version leads on to the platform's entry
 * with its address and signature. Each step returns at the first problem, so an offer is handed
 * out only after every check has passed.
 */
#include "updates/feed.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "updates/version.h"

namespace yarvo::updates {
namespace {

FeedChoice failure(std::string text) { return {std::nullopt, "Invalid update feed: " + std::move(text)}; }

// A member that must be a text when it is present; empty when absent.
bool optional_text(const nlohmann::json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  // An absent or null member counts as success and leaves `out` as it was.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kPrefix = "https://";
  // At least one character must follow the prefix, which also keeps the indexing below within the
  // text.
  if (url.size() <= kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kPrefix[i]) return false;
  char first = url[kPrefix.size()];
  return first != '/' && first != '?' && first != '#';
}

FeedChoice choose_update(std::string_view feed_text, std::string_view current_version,
                         std::string_view platform) {
  auto current = parse_version(current_version);
  // This failure concerns the program and not the feed, so it goes without the "Invalid update
  // feed" prefix.
  if (!current) return {std::nullopt, "The program's version is not a semantic version: " +
                                          std::string(current_version)};
  // With exceptions off, malformed text gives a discarded value, which the next line tests.
  nlohmann::json feed = nlohmann::json::parse(feed_text, nullptr, /*allow_exceptions=*/false);
  if (feed.is_discarded()) return failure("not a JSON document");
  if (!feed.is_object()) return failure("not a JSON object");
  auto version_member = feed.find("version");
  if (version_member == feed.end() || !version_member->is_string())
    return failure("\"version\" is missing");
  const std::string version_text = version_member->get<std::string>();
  auto version = parse_version(version_text);
  if (!version) return failure("\"" + version_text + "\" is not a semantic version");

  Offer offer;
  offer.version = version_text;
  offer.current_version = std::string(current_version);
  if (!optional_text(feed, "date", offer.date)) return failure("\"date\" is not a text");
  if (!optional_text(feed, "notes", offer.notes)) return failure("\"notes\" is not a text");
  // An equal or older version ends with neither offer nor error; its platform entries are not
  // examined, so a gap there is not reported.
  if (!(*version > *current)) return {};

  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object())
    return failure("\"platforms\" is missing");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return failure("no release for " + std::string(platform));
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
    return failure("the release for " + std::string(platform) + " has no \"url\"");
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return failure("the release for " + std::string(platform) + " has no \"signature\"");
  offer.url = url->get<std::string>();
  if (!is_https_url(offer.url))
    return failure("the download address is not an https address: " + offer.url);
  offer.signature = signature->get<std::string>();
  return {std::move(offer), {}};
}

}  // namespace yarvo::updates

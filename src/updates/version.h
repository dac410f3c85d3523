// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release and build part) and their
// precedence order, as used to decide whether a release is newer than the running program.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo::updates {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"; empty = release
  std::string build;                     // after "+"; takes no part in the order

  // Precedence: numbers first; a pre-release sorts before its release; pre-release identifiers
  // compare one by one (numeric ones as numbers and before alphanumeric ones); a shorter list
  // sorts first when all shared identifiers are equal.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Parses a version text; a leading "v" is accepted. nullopt when the text is not a version
// (missing parts, leading zeros in a number, empty identifiers, other characters).
std::optional<Version> parse_version(std::string_view text);

std::string to_string(const Version& version);

}  // namespace yarvo::updates

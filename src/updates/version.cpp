/*
 * Parses version texts strictly, orders them by precedence and prints them back. parse_version
 * cuts the text from its end, first the build part, then the pre-release, and what remains must be
 * exactly three numbers. The comparison relies on that strictness: digit-only identifiers have no
 * leading zeros once parsed, so their length can stand for their size.
 */
#include "updates/version.h"

#include <charconv>

namespace yarvo::updates {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Refuses "01" but takes "0". A value beyond 64 bits, such as 18446744073709551616, makes
// from_chars report an error and is refused rather than wrapped.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part; the
// callers depend on this to refuse stray dots. The views point into the text behind s.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Digits are never converted, so no length can overflow: "9" sorts before "10" because it is
// shorter. "10" sorts before "rc" because numeric identifiers come first.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Equal-length digit strings without leading zeros compare as their numbers.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // With at least one list empty, equal sizes mean both are empty. Otherwise the empty one is the
  // release and wins: 1.0.0 is greater than 1.0.0-rc.1.
  if (pre_release.empty() || other.pre_release.empty())
    return other.pre_release.size() == pre_release.size() ? std::strong_ordering::equal
           : pre_release.empty() ? std::strong_ordering::greater
                                 : std::strong_ordering::less;
  for (std::size_t i = 0; i < pre_release.size() && i < other.pre_release.size(); ++i)
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  Version v;
  // The build part goes first because it may contain "-": in "1.0.0+a-b" that dash must not start
  // a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!is_identifier(part)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; in "1.0.0-a-b" the single identifier is "a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
      v.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Writes the form parse_version reads, without the leading "v" it tolerates.
std::string to_string(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                    std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre_release.size(); ++i)
    out += (i ? "." : "-") + v.pre_release[i];
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

}  // namespace yarvo::updates

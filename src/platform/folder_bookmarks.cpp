/*
 * Turns a path into a byte record and back. Creating one makes the path absolute, stats it and
 * writes device and inode ahead of the path; resolving parses the fields in that order, then stats
 * the path again to compare identities. The item is looked up by its path alone, so a folder that
 * was moved is not followed. No state is kept between calls.
 */
#include "platform/folder_bookmarks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <memory>

#include "base/utf8.h"

namespace yarvo::platform {
namespace {

// The record: "yarvo-bookmark 1\n" device "\n" inode "\n" absolute path (which may hold anything
// but NUL, line breaks included, so it comes last).
constexpr std::string_view kMagic = "yarvo-bookmark 1\n";

// The system calls here take C strings, which end at the first NUL, so they would examine a
// shorter path.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::optional<std::string> absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  // Given a null buffer, glibc allocates the result with malloc, hence the free deleter.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  std::string base = cwd.get();
  if (path.empty()) return base;
  // In the root directory, "a" becomes "/a" and not "//a".
  return base.back() == '/' ? base + path : base + "/" + path;
}

// Reads one decimal number ended by a line break from `rest`, moving `rest` past it.
std::optional<unsigned long long> take_number(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  unsigned long long value = 0;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, value);
  // Parsing stops at the first non-digit: "12x" yields 12 but leaves ptr short of the line break,
  // so it is refused.
  if (ec != std::errc() || ptr != rest.data() + end) return std::nullopt;
  rest.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> create_bookmark(const std::string& path) {
  if (has_nul(path)) return std::nullopt;
  const std::optional<std::string> full = absolute(path);
  struct stat st;
  if (!full || ::stat(full->c_str(), &st) != 0) return std::nullopt;
  const std::string record = std::string(kMagic) + std::to_string(st.st_dev) + "\n" +
                             std::to_string(st.st_ino) + "\n" + *full;
  return std::vector<std::uint8_t>(record.begin(), record.end());
}

std::optional<ResolvedBookmark> resolve_bookmark(const std::vector<std::uint8_t>& data) {
  std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
  if (rest.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  rest.remove_prefix(kMagic.size());
  const std::optional<unsigned long long> device = take_number(rest);
  const std::optional<unsigned long long> inode = device ? take_number(rest) : std::nullopt;
  if (!inode || rest.empty() || rest.front() != '/') return std::nullopt;
  ResolvedBookmark resolved{utf8_lossy(rest), false};
  struct stat st;
  if (has_nul(resolved.path) || ::stat(resolved.path.c_str(), &st) != 0) return std::nullopt;
  // Another item now at the same path still resolves, only marked stale.
  resolved.stale = st.st_dev != *device || st.st_ino != *inode;
  return resolved;
}

bool start_accessing(const std::string& path) {
  return !has_nul(path) && ::access(path.c_str(), R_OK) == 0;
}

void stop_accessing(const std::string&) {}

}  // namespace yarvo::platform

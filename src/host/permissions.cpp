// Every request of the page to a built-in service passes here first: the operation must be
// granted, the request must come from window "main" and from our own page, and a file path must
// lie inside the operation's scope. Nothing runs for a refused request.
#include "host/permissions.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace yarvo::host {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links followed in one lookup

// Empty parts between slashes are skipped, so "//a/b/" gives "a" and "b", and "/" gives no parts
// at all.
std::deque<std::string> split_components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The result ends in a slash only when it is the root, which path_in_scope relies on when it
// builds its prefix.
std::string join_components(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& p : parts) out += '/' + p;
  return out;
}

std::string refusal(const ServiceRequest& request, const std::string& reason) {
  return request.operation + " not allowed: " + reason;
}

}  // namespace

std::optional<std::string> resolve_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() >= PATH_MAX ||
      path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::deque<std::string> todo = split_components(path);
  std::vector<std::string> done;
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == ".") continue;
    // By now any link before the ".." has been replaced by its target, so this steps up from the
    // real folder. At the root it stays there.
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    const std::string current = join_components(done);
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      // Not there (yet): the rest is taken as written. Anything else leaves us unable to say
      // where the path leads.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    // The count runs over the whole lookup, not per part, so a link that leads back to itself ends
    // here at the 41st step.
    if (++links > kMaxLinks) return std::nullopt;
    // One byte more than the reported length: a 5-byte target gets 6 bytes, and a read that fills
    // all 6 may be cut short, so it is refused below. Links that report length 0 get 4096 bytes.
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    // The link's own name goes, so a relative target starts in the folder that holds the link; an
    // absolute one starts again from the root.
    done.pop_back();
    if (!target.empty() && target.front() == '/') done.clear();
    auto parts = split_components(target);
    // The target's parts go ahead of what was left, so links inside the target are followed too.
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  return join_components(done);
}

bool path_in_scope(std::string_view pattern, std::string_view path, std::string_view cache_dir) {
  auto resolved = resolve_path(path);
  if (!resolved) return false;
  if (pattern == "**") return true;
  if (pattern == "$CACHE/**") {
    auto cache = resolve_path(cache_dir);
    if (!cache) return false;
    // The closing slash keeps "/home/u/.cache2/f" from matching the folder "/home/u/.cache". The
    // size test below leaves out the root itself when the cache folder is "/".
    std::string prefix = *cache == "/" ? "/" : *cache + "/";
    return resolved->size() > prefix.size() && resolved->compare(0, prefix.size(), prefix) == 0;
  }
  return false;
}

// Answers nullopt when the request may run, else the text of the refusal. The first test that
// fails decides the text.
std::optional<std::string> check_service_request(const PermissionSet& permissions,
                                                 const ServiceRequest& request,
                                                 std::string_view cache_dir) {
  const Grant* grant = permissions.find(request.operation);
  if (!grant) return refusal(request, "the permission set does not grant this operation");
  if (request.window_label != permissions.window)
    return refusal(request, "window \"" + request.window_label + "\" has no permissions");
  if (permissions.local_pages_only && !request.from_local_page)
    return refusal(request, "the request does not come from the program's own page");
  // An operation without a file scope is finished here: a "path" among its arguments is not looked
  // at.
  if (grant->scope == FileScope::None) return std::nullopt;

  const ScopeRule* rule = nullptr;
  for (const auto& r : permissions.scopes)
    if (r.id == grant->scope) rule = &r;
  if (!rule) return refusal(request, "the operation has no file scope");
  if (!request.args.is_object() || !request.args.contains("path") ||
      !request.args["path"].is_string())
    return refusal(request, "a path is required");
  const std::string& text = request.args["path"].get_ref<const std::string&>();
  // Checked before anything is normalised: the system takes no longer path either.
  if (text.size() >= PATH_MAX)
    return refusal(request, "the path is " + std::to_string(text.size()) +
                                " bytes long, more than the system's limit of " + std::to_string(PATH_MAX - 1));
  // path_in_scope answers only yes or no, so a relative path is caught here to give the page a
  // precise reason.
  if (text.empty() || text.front() != '/')
    return refusal(request, "the path \"" + text + "\" is not absolute");
  if (!path_in_scope(rule->pattern, text, cache_dir))
    return refusal(request, "the path \"" + text + "\" is outside the allowed scope");
  return std::nullopt;
}

std::optional<std::string> check_service_request(const PermissionSet& permissions,
                                                 const ServiceRequest& request) {
  return check_service_request(permissions, request, g_get_user_cache_dir());
}

}  // namespace yarvo::host

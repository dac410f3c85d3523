// The permission check of the built-in services, in pieces that the tests can reach: path
// resolution and scope matching with an explicit cache folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/app_context.h"
#include "host/host.h"

namespace yarvo::host {

// The absolute path that `path` names: "." and ".." folded and every symbolic link on the way
// followed, as the system would; the part that does not exist yet is appended as written.
// nullopt for an empty or relative path, one of PATH_MAX bytes or more, a path holding a NUL,
// a loop of links, or a folder on the way that cannot be examined.
std::optional<std::string> resolve_path(std::string_view path);

// Whether a file-service path lies inside a scope pattern: "**" takes every absolute path,
// "$CACHE/**" everything strictly below the cache folder, both compared after `resolve_path`.
bool path_in_scope(std::string_view pattern, std::string_view path, std::string_view cache_dir);

// check_service_request with the cache folder given explicitly.
std::optional<std::string> check_service_request(const PermissionSet& permissions,
                                                 const ServiceRequest& request,
                                                 std::string_view cache_dir);

}  // namespace yarvo::host

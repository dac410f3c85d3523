#include "host/host.h"

namespace yarvo::host {

std::optional<std::string> check_service_request(const PermissionSet& permissions,
                                                 const ServiceRequest& request) {
  if (request.window_label != permissions.window || !request.from_local_page ||
      !permissions.find(request.operation))
    return "Not allowed: " + request.operation;
  return std::nullopt;
}

}  // namespace yarvo::host

#include "host/host.h"

namespace yarvo::host {

void register_builtin_services(const std::vector<std::string>&) {
  register_service_operation("app:version", [](const ServiceRequest&, Reply reply) {
    reply(JsonAnswer{nlohmann::json(context().version).dump()});
  });
  register_service_operation("app:name", [](const ServiceRequest&, Reply reply) {
    reply(JsonAnswer{nlohmann::json(context().product_name).dump()});
  });
}

}  // namespace yarvo::host

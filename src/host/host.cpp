#include "host/host.h"

namespace yarvo::host {
int run_application(AppBuilder, AppContext, RunEventHandler, std::vector<std::string>) { return 1; }
}  // namespace yarvo::host

#include "shell/run_event.h"

namespace yarvo {

void handle_run_event(const RunEvent&) {}

}  // namespace yarvo

// The program's handling of the run events that the host reports.
#pragma once

#include "base/run_event.h"

namespace yarvo {

void handle_run_event(const RunEvent& event);

}  // namespace yarvo

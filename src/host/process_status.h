// The exit status that the page asked for with process:exit, if it did: the host's loop
// returns it once the application has quit.
#pragma once

#include <optional>

namespace yarvo::host {

std::optional<int> requested_exit_status();

}  // namespace yarvo::host

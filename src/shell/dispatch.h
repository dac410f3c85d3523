// The command handler: the page's named commands.
#pragma once

#include "base/bridge_types.h"

namespace yarvo {

// Answers the request into `answer` and gives back true when `request.name` is one of the
// commands; gives back false, leaving `answer` untouched, for any other name (the host then
// refuses with "Command <name> not found").
bool dispatch_command(const CommandRequest& request, CommandAnswer& answer);

// How the command of `request` runs beside the others and the files it touches, read from its
// arguments without running it. An unknown name, or arguments the command will refuse, touch
// nothing (the answer is a refusal).
CommandAccess command_access(const CommandRequest& request);

}  // namespace yarvo

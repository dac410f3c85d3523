#include "shell/dispatch.h"

namespace yarvo {

bool dispatch_command(const CommandRequest&, CommandAnswer&) { return false; }

}  // namespace yarvo

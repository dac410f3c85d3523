// The program's entry and the assembly of the application.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"

namespace yarvo {

// Performs the start-up and runs the event loop; returns the process's exit status.
// `overrides` replace compiled-in installation settings (builds for the end-to-end tests).
int run(int argc, char** argv, ContextOverrides overrides = {});

// The setup hook, run once when the loop is ready. `args` are the process arguments, the
// program's path first. Prints them and announces the first argument, if any, as "file-open".
// Always succeeds.
void setup_app(const std::vector<std::string>& args);

// What the program prints when no window can be made: "Failed to setup app: " and the reason on
// one line, then the hint on the next.
std::string setup_failure_text(const std::string& reason, const std::string& hint);

}  // namespace yarvo

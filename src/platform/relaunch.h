// Starting this program again: the same executable file, the same arguments and environment,
// once the running process has ended (so that a single-instance program starts as the primary
// instance instead of handing its arguments to the one that is quitting).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo::platform {

struct LaunchCommand {
  std::string executable;          // path of the program file
  std::vector<std::string> argv;   // argv[0] included
  std::vector<std::string> env;    // "NAME=value" entries
};

// The command that started this process: the program file of /proc/self/exe (by its path, so
// that a program file replaced since the start starts in its new version) and the arguments of
// /proc/self/cmdline, with the current environment minus the names in `drop_env`.
// nullopt with `error` set when /proc cannot be read.
std::optional<LaunchCommand> own_launch_command(std::initializer_list<std::string_view> drop_env,
                                                std::string& error);

// Pieces of the above, for the tests.
std::vector<std::string> split_nul_list(std::string_view text);
std::string without_deleted_mark(std::string_view exe_link);
std::vector<std::string> environment_without(const char* const* environment,
                                             std::initializer_list<std::string_view> names);

// Leaves behind a small child process that waits until this process has ended and then runs
// `command`. nullopt on success, else the failure text.
std::optional<std::string> start_after_exit(const LaunchCommand& command);

}  // namespace yarvo::platform

// The debug log: a plain text file shared by every run of the program on the machine, one entry
// per line, appended to and never truncated. Entries that cannot be written are dropped silently.
#pragma once

#include <string>
#include <vector>

namespace yarvo {

inline constexpr const char* kDebugLogPath = "/tmp/yarvo-debug.log";

// Appends one line (and its newline), opening and closing the log for this entry alone.
void debug_log(const std::string& line);
// Appends several lines with one opening of the log; a line that cannot be written is skipped.
void debug_log_lines(const std::vector<std::string>& lines);

// The page's entries: "[Yarvo Vue] " followed by the message exactly as received.
void log_debug(const std::string& message);

// The log's location. Tests point it at their own folder; an empty text restores the default,
// which the environment variable YARVO_DEBUG_LOG may override for end-to-end runs.
void set_debug_log_path_for_tests(const std::string& path);
std::string debug_log_path();

}  // namespace yarvo

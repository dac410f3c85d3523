// The user's Trash (the freedesktop Trash, through GIO).
#pragma once

#include <optional>
#include <string>

namespace yarvo::platform {

// Moves the item at `path` to the Trash and waits for the result. Answers GIO's error message on
// failure, none on success.
std::optional<std::string> move_to_trash(const std::string& path);

}  // namespace yarvo::platform

// The path of the last open-documents request, kept until the page fetches it.
#pragma once

#include <optional>
#include <string>

namespace yarvo {

// Replaces the pending path (an unfetched one is discarded) and logs the stored path while the
// value is locked.
void store_pending_file(const std::string& path);

// Takes the pending path, leaving none, and logs what it answers.
std::optional<std::string> get_pending_file();

}  // namespace yarvo

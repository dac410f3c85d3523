// Undo copies: the copy of an image taken before an edit, put back on undo, and the pruning of
// old copies.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include "base/records.h"

namespace yarvo {

// Copies `source` to `dest`, creating the folders of `dest` first.
OperationResult backup_file(const std::string& source, const std::string& dest);

// Copies `source` over `dest`, then removes `source`.
OperationResult restore_file(const std::string& source, const std::string& dest);

// Removes every file directly in `cacheDir` modified more than `maxAgeHours` hours ago.
OperationResult cleanup_undo_cache(const std::string& cacheDir, std::uint64_t maxAgeHours);
// The same with the reference time given instead of read from the clock.
OperationResult cleanup_undo_cache_at(const std::string& cacheDir, std::uint64_t maxAgeHours,
                                      const struct timespec& reference);

}  // namespace yarvo

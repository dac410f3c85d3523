// The process' memory allocator (glibc malloc), tuned for the core's image work: decoding and
// resampling run on many threads (the off-main-thread pool, the thumbnail workers, libvips' own
// workers), each thread that allocates is given an arena of its own, and an arena keeps the
// pixel buffers freed in it for later reuse. Left alone, the allocator ends up with dozens of
// arenas holding over 100 MB of freed buffers for good after a few large photos.
#pragma once

#include <chrono>
#include <cstddef>

namespace yarvo::platform {

// The arenas threads share at most: one per processor (the allocator's own limit is eight).
std::size_t allocator_arena_limit();
// Blocks of at least this size are mapped from the system on their own and given back when
// freed; an arena gives back the free space at its end beyond it. Fixed, because the allocator
// would otherwise raise both limits to the size of the largest buffer freed (up to 32 MB), after
// which every arena keeps pixel buffers of that size.
inline constexpr std::size_t kAllocatorMapThreshold = 1 << 20;

// Caps the arenas and fixes the thresholds above. Called once at start-up, before any other
// thread runs.
void settle_allocator();

// How long the process stays without image work before the memory freed by that work goes back
// to the system: longer than the pause between photos stepped through at a normal pace, so that
// stepping reuses the arenas' pages instead of faulting in new ones for every photo.
inline constexpr std::chrono::milliseconds kReleaseAfterIdle{1000};

// Marks a stretch of image work (a decode, a screen copy, a batch of thumbnails) for as long as
// it lives. When no such stretch has run for kReleaseAfterIdle, the pages left free in the
// arenas go back to the system, so that nothing of the photos already shown stays resident.
class ImageWork {
 public:
  ImageWork();
  ~ImageWork();
  ImageWork(const ImageWork&) = delete;
  ImageWork& operator=(const ImageWork&) = delete;
};

// Stretches of image work running now, and releases made so far (for tests and benchmarks).
std::size_t image_work_running();
std::size_t allocator_releases();

// Gives the arenas' free pages back now when no image work runs, and whether it did (for tests).
bool release_free_memory_now();

}  // namespace yarvo::platform

#include "platform/allocator.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace yarvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The count of running stretches and the moment the last one ended, watched by one thread that
// releases the free memory once the process has stayed idle long enough.
struct Releaser {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  bool owed = false;  // work ended since the last release
  Clock::time_point idle_since;
  std::size_t releases = 0;
  bool watching = false;
};

Releaser& releaser() {
  static Releaser* shared = new Releaser;  // outlives the watcher at exit
  return *shared;
}

// Trimming walks every arena and hands its free pages back; work that starts meanwhile only
// waits for the arena being trimmed at that moment.
void release(Releaser& r, std::unique_lock<std::mutex>& lock) {
  r.owed = false;
  lock.unlock();
  malloc_trim(0);
  lock.lock();
  ++r.releases;
}

void watch() {
  Releaser& r = releaser();
  std::unique_lock lock(r.mutex);
  for (;;) {
    r.changed.wait(lock, [&] { return r.owed && r.running == 0; });
    const Clock::time_point due = r.idle_since + kReleaseAfterIdle;
    if (r.changed.wait_until(lock, due, [&] { return r.running != 0 || r.idle_since + kReleaseAfterIdle > due; }))
      continue;  // work came back (or ended again later): wait for the new idle stretch
    release(r, lock);
  }
}

}  // namespace

std::size_t allocator_arena_limit() { return std::max(2u, std::thread::hardware_concurrency()); }

void settle_allocator() {
  mallopt(M_ARENA_MAX, static_cast<int>(allocator_arena_limit()));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kAllocatorMapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kAllocatorMapThreshold));
}

ImageWork::ImageWork() {
  Releaser& r = releaser();
  std::lock_guard lock(r.mutex);
  ++r.running;
  if (!r.watching) {
    try {
      std::thread(watch).detach();
      r.watching = true;
    } catch (const std::system_error&) {
      // Without the watcher the memory simply stays with the allocator.
    }
  }
}

ImageWork::~ImageWork() {
  Releaser& r = releaser();
  std::lock_guard lock(r.mutex);
  if (--r.running != 0) return;
  r.owed = true;
  r.idle_since = Clock::now();
  r.changed.notify_all();
}

std::size_t image_work_running() {
  std::lock_guard lock(releaser().mutex);
  return releaser().running;
}

std::size_t allocator_releases() {
  std::lock_guard lock(releaser().mutex);
  return releaser().releases;
}

bool release_free_memory_now() {
  Releaser& r = releaser();
  std::unique_lock lock(r.mutex);
  if (r.running != 0) return false;
  release(r, lock);
  return true;
}

}  // namespace yarvo::platform

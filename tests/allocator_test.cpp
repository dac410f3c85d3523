// The allocator gives freed memory back only once no stretch of image work has run for a while:
// never while one runs, once after several overlapping ones end, and not at all without work.
#include "platform/allocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace yarvo::platform {
namespace {

// Waits (up to a generous bound) until `done` holds; answers whether it did.
template <typename Done>
bool eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kReleaseAfterIdle * 20;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Allocator, ReleasesOnceAfterTheLastOfOverlappingStretches) {
  settle_allocator();
  const std::size_t before = allocator_releases();

  std::optional<ImageWork> outer;
  outer.emplace();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      const ImageWork work;
      // Buffers on both sides of the mapping threshold, freed while other work still runs.
      for (std::size_t size : {kAllocatorMapThreshold / 4, kAllocatorMapThreshold * 3}) {
        std::unique_ptr<char[]> buffer(new char[size]);
        std::memset(buffer.get(), 7, size);
        EXPECT_EQ(buffer[size - 1], 7);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(image_work_running(), 1u);
  std::this_thread::sleep_for(kReleaseAfterIdle * 2);
  EXPECT_EQ(allocator_releases(), before) << "released while work was running";
  EXPECT_FALSE(release_free_memory_now());

  outer.reset();
  EXPECT_EQ(image_work_running(), 0u);
  EXPECT_TRUE(eventually([&] { return allocator_releases() == before + 1; }));
  std::this_thread::sleep_for(kReleaseAfterIdle * 2);
  EXPECT_EQ(allocator_releases(), before + 1) << "released more than once for one idle stretch";
}

TEST(Allocator, ReleasesOnRequestOnlyWhenIdle) {
  EXPECT_GE(allocator_arena_limit(), 2u);
  {
    const ImageWork work;
    EXPECT_FALSE(release_free_memory_now());
  }
  const std::size_t before = allocator_releases();
  EXPECT_TRUE(release_free_memory_now());
  EXPECT_GE(allocator_releases(), before + 1);
}

}  // namespace
}  // namespace yarvo::platform

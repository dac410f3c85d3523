// The core's image library keeps no operation cache: results of earlier commands are never
// held in memory (nor read back after the file changed on disk).
#include "platform/vips_runtime.h"

#include <gtest/gtest.h>

namespace {

TEST(VipsRuntime, OperationCacheHoldsNothingAfterWork) {
  ASSERT_TRUE(yarvo::imaging::ensure_vips());
  EXPECT_EQ(vips_cache_get_max(), 0);
  for (int i = 0; i < 3; ++i) {
    vips::VImage image = vips::VImage::black(640, 480, vips::VImage::option()->set("bands", 3));
    vips::VImage smaller = image.linear(1.0, 10.0).resize(0.25);
    EXPECT_EQ(smaller.width(), 160);
    EXPECT_GE(smaller.avg(), 9.0);
  }
  EXPECT_EQ(vips_cache_get_size(), 0);
}

TEST(VipsRuntime, StartsOnceFromAnyCaller) {
  EXPECT_TRUE(yarvo::imaging::ensure_vips());
  EXPECT_TRUE(yarvo::imaging::ensure_vips());
  EXPECT_EQ(vips_cache_get_max(), 0);
}

}  // namespace

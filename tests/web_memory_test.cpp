// When the web process gives memory back: never while the page rests, never by dropping the
// pictures reading ahead keeps, and long before the gigabyte-scale hold WebKit's own marks allow.
#include "host/web_memory.h"

#include <gtest/gtest.h>

using yarvo::host::web_memory_marks;

namespace {

constexpr double kMb = 1024.0 * 1024.0;
// A 24 MP photo decoded (four bytes a pixel).
constexpr double kLargePhotoMb = 6000.0 * 4000.0 * 4.0 / kMb;
// The page at rest with a strip of 500 thumbnails drawn (300 × 225, four bytes a pixel).
constexpr double kPageAtRestMb = 200.0 + 500 * 300.0 * 225.0 * 4.0 / kMb;

TEST(WebMemoryMarks, ReleaseUnusedBeforeDecodedAndBothWithinTheLimit) {
  const auto marks = web_memory_marks();
  EXPECT_GT(marks.release_unused, 0.0);
  EXPECT_LT(marks.release_unused, marks.release_decoded);
  EXPECT_LT(marks.release_decoded, 1.0);
}

TEST(WebMemoryMarks, PageAtRestReleasesNothing) {
  const auto marks = web_memory_marks();
  EXPECT_GT(marks.release_unused * marks.limit_mb, kPageAtRestMb);
}

TEST(WebMemoryMarks, ReadAheadAroundLargePhotosKeepsItsDecodedPictures) {
  // The shown photo, both neighbours and the one just left, plus the page at rest.
  const auto marks = web_memory_marks();
  EXPECT_GT(marks.release_decoded * marks.limit_mb, kPageAtRestMb + 4 * kLargePhotoMb);
}

TEST(WebMemoryMarks, UnusedPicturesGoWithinSecondsAndBelowAGigabyte) {
  const auto marks = web_memory_marks();
  EXPECT_LE(marks.poll_seconds, 2.0);
  EXPECT_GT(marks.poll_seconds, 0.0);
  EXPECT_LT(marks.release_unused * marks.limit_mb, 600.0);
  EXPECT_LE(marks.release_decoded * marks.limit_mb, 1000.0);
}

}  // namespace

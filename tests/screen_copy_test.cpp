// Screen copies: fitted inside the box, turned as the file's orientation says, the natural size
// given with them, a photo not clearly larger than the box left alone, bad input refused.
#include "imaging/screen_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/file_system.h"
#include "imaging/heic_rendition.h"
#include "platform/allocator.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo::imaging {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

VImage decoded(const Bytes& jpeg) {
  return VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").copy_memory();
}

void write_jpeg(const fs::path& path, const VImage& image) {
  image.jpegsave(path.c_str(), VImage::option()->set("Q", 95));
}

TEST(ScreenCopyFit, SizeInsideTheBoxAndWhenACopyIsWorthIt) {
  struct Case { std::uint32_t w, h, box_w, box_h, fit_w, fit_h; bool worth; };
  const Case cases[] = {
      {6000, 4000, 1600, 952, 1428, 952, true},   // height bounds
      {6000, 4000, 1000, 1000, 1000, 667, true},  // width bounds
      {4000, 6000, 1600, 952, 635, 952, true},    // portrait
      {3200, 1000, 1600, 952, 1600, 500, true},   // exactly twice the box
      {3199, 1000, 1600, 952, 1600, 500, false},  // just under twice
      {1600, 1200, 1600, 952, 1269, 952, false},  // about the box's size
      {800, 600, 1600, 952, 1269, 952, false},    // smaller than the box
      {100000, 1, 1600, 952, 1600, 1, true},      // a sliver keeps one pixel
  };
  for (const auto& c : cases) {
    const FittedSize fit = fitted_in_box(c.w, c.h, c.box_w, c.box_h);
    EXPECT_EQ(fit.width, c.fit_w) << c.w << "x" << c.h;
    EXPECT_EQ(fit.height, c.fit_h) << c.w << "x" << c.h;
    EXPECT_EQ(fit.worth_a_copy, c.worth) << c.w << "x" << c.h;
    EXPECT_LE(fit.width, c.box_w);
    EXPECT_LE(fit.height, c.box_h);
  }
}

class ScreenCopyTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(ScreenCopyTest, LargePhotoGivesACopyInsideTheBoxWithItsNaturalSize) {
  const fs::path path = dir_ / "big.jpg";
  write_jpeg(path, test::gradient(1200, 800));
  const ScreenCopy copy = screen_copy(path.string(), 300, 300);
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_EQ(copy.natural_width, 1200u);
  EXPECT_EQ(copy.natural_height, 800u);
  EXPECT_EQ(copy.width, 300u);
  EXPECT_EQ(copy.height, 200u);
  const VImage shown = decoded(copy.jpeg);
  EXPECT_EQ(shown.width(), 300);
  EXPECT_EQ(shown.height(), 200);
  EXPECT_EQ(shown.bands(), 3);
  EXPECT_EQ(shown.get_typeof(VIPS_META_ORIENTATION), 0u) << "the copy is upright and carries no orientation";
}

TEST_F(ScreenCopyTest, TurnedAsTheOrientationSays) {
  // Stored 1200 × 600 with a white square top-left; each orientation puts it in another corner.
  struct Case { int orientation; std::uint32_t w, h; bool right, bottom; };
  const Case cases[] = {
      {1, 1200, 600, false, false}, {2, 1200, 600, true, false}, {3, 1200, 600, true, true},
      {6, 600, 1200, true, false},  {8, 600, 1200, false, true},
  };
  for (const auto& c : cases) {
    const fs::path path = dir_ / ("turned" + std::to_string(c.orientation) + ".jpg");
    test::write_oriented_jpeg(path, 1200, 600, 300, c.orientation);
    const ScreenCopy copy = screen_copy(path.string(), 200, 200);
    ASSERT_FALSE(copy.error) << *copy.error;
    EXPECT_EQ(copy.natural_width, c.w) << c.orientation;
    EXPECT_EQ(copy.natural_height, c.h) << c.orientation;
    const VImage shown = decoded(copy.jpeg);
    EXPECT_EQ(std::uint32_t(shown.width()), c.w / 6) << c.orientation;
    EXPECT_EQ(std::uint32_t(shown.height()), c.h / 6) << c.orientation;
    const int x = c.right ? shown.width() - 10 : 10, y = c.bottom ? shown.height() - 10 : 10;
    EXPECT_GT(test::pixel(shown, x, y)[0], 200) << "white corner, orientation " << c.orientation;
    EXPECT_LT(test::pixel(shown, shown.width() - 1 - x, shown.height() - 1 - y)[0], 50)
        << "black opposite corner, orientation " << c.orientation;
  }
}

TEST_F(ScreenCopyTest, PhotoNotClearlyLargerThanTheBoxIsLeftAlone) {
  const fs::path path = dir_ / "small.jpg";
  test::write_oriented_jpeg(path, 500, 300, 10, 6);
  const ScreenCopy copy = screen_copy(path.string(), 400, 400);
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_TRUE(copy.jpeg.empty());
  EXPECT_EQ(copy.width, 0u);
  EXPECT_EQ(copy.natural_width, 300u);
  EXPECT_EQ(copy.natural_height, 500u);
  EXPECT_EQ(screen_copy_answer(copy), (Bytes{0, 0, 1, 44, 0, 0, 1, 244, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScreenCopyTest, AnswerIsTheNaturalSizeThenTheCopy) {
  const fs::path path = dir_ / "wide.jpg";
  write_jpeg(path, test::solid(6000, 20, {10, 200, 30}));
  const ScreenCopy copy = screen_copy(path.string(), 100, 100);
  ASSERT_FALSE(copy.error) << *copy.error;
  const Bytes answer = screen_copy_answer(copy);
  ASSERT_EQ(answer.size(), 16 + copy.jpeg.size());
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 16), (Bytes{0, 0, 0x17, 0x70, 0, 0, 0, 20, 0, 0, 0, 100, 0, 0, 0, 1}));
  EXPECT_EQ(answer[16], 0xff);
  EXPECT_EQ(answer[17], 0xd8);
  const VImage shown = decoded(copy.jpeg);
  EXPECT_EQ(shown.width(), 100);
  EXPECT_EQ(shown.height(), 1);
  EXPECT_NEAR(test::pixel(shown, 50, 0)[1], 200, 8);
}

TEST_F(ScreenCopyTest, BadInputIsRefused) {
  write_jpeg(dir_ / "whole.jpg", test::gradient(800, 800));
  const std::string whole = test::file_bytes(dir_ / "whole.jpg");
  test::write_text(dir_ / "cut.jpg", whole.substr(0, whole.size() / 2));
  test::write_text(dir_ / "empty.jpg", "");
  test::write_text(dir_ / "text.jpg", "not a picture at all");
  fs::create_directory(dir_ / "folder.jpg");
  struct Case { const char* name; std::uint32_t box; };
  const Case cases[] = {{"cut.jpg", 100}, {"empty.jpg", 100}, {"text.jpg", 100},
                        {"folder.jpg", 100}, {"missing.jpg", 100}, {"whole.jpg", 0}};
  for (const auto& c : cases) {
    const ScreenCopy copy = screen_copy((dir_ / c.name).string(), c.box, c.box);
    EXPECT_TRUE(copy.error.has_value()) << c.name;
    EXPECT_TRUE(copy.jpeg.empty()) << c.name;
  }
}

TEST_F(ScreenCopyTest, CopyOfAPictureInMemory) {
  write_jpeg(dir_ / "rendition.jpg", test::solid(1000, 600, {250, 20, 20}));
  const std::string held = test::file_bytes(dir_ / "rendition.jpg");
  const Bytes picture(held.begin(), held.end());
  const ScreenCopy copy = screen_copy_of_bytes(picture, 250, 250);
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_EQ(copy.natural_width, 1000u);
  EXPECT_EQ(copy.natural_height, 600u);
  const VImage shown = decoded(copy.jpeg);
  EXPECT_EQ(shown.width(), 250);
  EXPECT_EQ(shown.height(), 150);
  EXPECT_NEAR(test::pixel(shown, 100, 70)[0], 250, 8);
  EXPECT_TRUE(screen_copy_of_bytes(Bytes{'G', 'I', 'F'}, 100, 100).error.has_value()) << "not a picture";
  EXPECT_TRUE(screen_copy_of_bytes({}, 100, 100).error.has_value()) << "no bytes";
}

TEST_F(ScreenCopyTest, FromARenditionOnlyWhileItMatchesItsPhoto) {
  const fs::path source = dir_ / "photo.heic";
  const fs::path cache = dir_ / "cache";
  fs::create_directories(cache);
  test::write_text(source, "the photo's own bytes");
  EXPECT_TRUE(screen_copy_of_rendition(source.string(), cache.string(), 100, 100).error.has_value()) << "no rendition yet";
  write_jpeg(dir_ / "r.jpg", test::solid(900, 1200, {20, 20, 240}));
  const std::string jpeg = test::file_bytes(dir_ / "r.jpg");
  struct stat st{};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  const Bytes stamped = add_stamp(Bytes(jpeg.begin(), jpeg.end()), {static_cast<std::uint64_t>(st.st_size), modified_ms(st)});
  test::write_bytes(rendition_path(cache.string(), source.string()), stamped);
  const ScreenCopy copy = screen_copy_of_rendition(source.string(), cache.string(), 300, 300);
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_EQ(copy.natural_width, 900u);
  EXPECT_EQ(copy.natural_height, 1200u);
  EXPECT_EQ(copy.width, 225u);
  EXPECT_EQ(copy.height, 300u);
  test::write_text(source, "the photo, edited since its rendition was made");
  EXPECT_TRUE(screen_copy_of_rendition(source.string(), cache.string(), 300, 300).error.has_value()) << "stale rendition";
}

// The allocator's settings and its giving back of freed memory between copies change nothing of
// what a copy holds, and every copy, made or refused, ends its stretch of image work.
TEST_F(ScreenCopyTest, SameCopyAfterTheMemoryIsGivenBackAndNoWorkLeftRunning) {
  platform::settle_allocator();
  const fs::path path = dir_ / "big.jpg";
  write_jpeg(path, test::gradient(2400, 1600));
  const ScreenCopy first = screen_copy(path.string(), 600, 600);
  ASSERT_FALSE(first.error) << *first.error;
  EXPECT_EQ(platform::image_work_running(), 0u);
  EXPECT_TRUE(platform::release_free_memory_now());
  const ScreenCopy again = screen_copy(path.string(), 600, 600);
  ASSERT_FALSE(again.error) << *again.error;
  EXPECT_EQ(again.jpeg, first.jpeg);
  EXPECT_EQ(screen_copy_answer(again), screen_copy_answer(first));

  EXPECT_TRUE(screen_copy((dir_ / "missing.jpg").string(), 600, 600).error.has_value());
  EXPECT_TRUE(screen_copy_of_bytes(Bytes{'G', 'I', 'F'}, 100, 100).error.has_value());
  EXPECT_TRUE(screen_copy_of_rendition((dir_ / "photo.heic").string(), dir_.path().string(), 100, 100).error.has_value());
  EXPECT_EQ(platform::image_work_running(), 0u);
}

}  // namespace
}  // namespace yarvo::imaging

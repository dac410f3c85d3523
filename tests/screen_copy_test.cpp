// Screen copies: fitted inside the box, turned as the file's orientation says, the natural size
// given with them, a photo not clearly larger than the box left alone, bad input refused.
#include "imaging/screen_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "base/file_system.h"
#include "imaging/heic_rendition.h"
#include "platform/allocator.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo::imaging {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// VImage::new_from_buffer does not copy the bytes and decodes lazily, so the image would still
// read from jpeg when its pixels are asked for. copy_memory decodes the whole picture at once,
// which lets the result outlive the buffer.
VImage decoded(const Bytes& jpeg) {
  return VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").copy_memory();
}

// A copy made from this file goes through JPEG twice, here and in the copy itself. Quality 95
// keeps the first loss small, so the colour checks below can use a tolerance of 8 levels.
void write_jpeg(const fs::path& path, const VImage& image) {
  image.jpegsave(path.c_str(), VImage::option()->set("Q", 95));
}

// The expected sizes follow from the smaller of the two ratios, rounded to the nearest pixel. For
// 6000 × 4000 in 1600 × 952 the ratios are 0.267 and 0.238, so the height decides and the width is
// 6000 × 0.238 = 1428. A size is expected even where the picture would have to grow: 800 × 600
// gives 1269 × 952, but is not worth a copy. For 100000 × 1 the height comes to 0.016 and is
// raised to 1.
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
    // Rounding to the nearest pixel must not carry a side past the edge of the box.
    EXPECT_LE(fit.width, c.box_w);
    EXPECT_LE(fit.height, c.box_h);
  }
}

class ScreenCopyTest : public testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so this member is constructed anew and the
  // tests can use the same file names.
  test::TempDir dir_;
};

TEST_F(ScreenCopyTest, LargePhotoGivesACopyInsideTheBoxWithItsNaturalSize) {
  const fs::path path = dir_ / "big.jpg";
  // Both sides must shrink to fit 300 × 300: 300 / 1200 is the smaller ratio, a quarter, which
  // gives 300 × 200. That is beyond the factor of two at which a copy becomes worthwhile.
  write_jpeg(path, test::gradient(1200, 800));
  const ScreenCopy copy = screen_copy(path.string(), 300, 300);
  // The streamed text is evaluated only when the assertion fails, which is exactly when error
  // holds a value to dereference. The same pattern recurs in the tests below.
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_EQ(copy.natural_width, 1200u);
  EXPECT_EQ(copy.natural_height, 800u);
  EXPECT_EQ(copy.width, 300u);
  EXPECT_EQ(copy.height, 200u);
  const VImage shown = decoded(copy.jpeg);
  EXPECT_EQ(shown.width(), 300);
  EXPECT_EQ(shown.height(), 200);
  EXPECT_EQ(shown.bands(), 3);
  // get_typeof gives 0 for a field the image does not have. A leftover orientation would make a
  // viewer turn the already upright pixels a second time.
  EXPECT_EQ(shown.get_typeof(VIPS_META_ORIENTATION), 0u) << "the copy is upright and carries no orientation";
}

TEST_F(ScreenCopyTest, TurnedAsTheOrientationSays) {
  // Stored 1200 × 600 with a white square top-left; each orientation puts it in another corner.
  struct Case { int orientation; std::uint32_t w, h; bool right, bottom; };
  // Orientations 6 and 8 are quarter turns, so they swap the natural width and height; 2 mirrors
  // left to right and 3 is a half turn. The two flags name the corner where the stored top-left
  // square ends up.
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
    // The longer side is 1200 whichever way the photo is turned, and the box is 200, so the scale
    // is one sixth: 1200 × 600 becomes 200 × 100 and 600 × 1200 becomes 100 × 200.
    EXPECT_EQ(std::uint32_t(shown.width()), c.w / 6) << c.orientation;
    EXPECT_EQ(std::uint32_t(shown.height()), c.h / 6) << c.orientation;
    // The white square of 300 pixels is 50 wide in the copy, so a point 10 pixels in from its
    // corner lies well inside it, away from the blurred edge. For orientation 6 the copy is 100 ×
    // 200 and the point is (90, 10).
    const int x = c.right ? shown.width() - 10 : 10, y = c.bottom ? shown.height() - 10 : 10;
    EXPECT_GT(test::pixel(shown, x, y)[0], 200) << "white corner, orientation " << c.orientation;
    // The same point reflected through the centre, (9, 189) for orientation 6, must be dark.
    // Without this check an entirely white picture would pass.
    EXPECT_LT(test::pixel(shown, shown.width() - 1 - x, shown.height() - 1 - y)[0], 50)
        << "black opposite corner, orientation " << c.orientation;
  }
}

TEST_F(ScreenCopyTest, PhotoNotClearlyLargerThanTheBoxIsLeftAlone) {
  const fs::path path = dir_ / "small.jpg";
  // Stored as 500 × 300 and turned by orientation 6, the photo is naturally 300 × 500. It would
  // fit the box as 240 × 400, a reduction of only 1.25, so no copy is due, yet the natural size
  // must still be reported upright.
  test::write_oriented_jpeg(path, 500, 300, 10, 6);
  const ScreenCopy copy = screen_copy(path.string(), 400, 400);
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_TRUE(copy.jpeg.empty());
  EXPECT_EQ(copy.width, 0u);
  EXPECT_EQ(copy.natural_width, 300u);
  EXPECT_EQ(copy.natural_height, 500u);
  // The answer opens with four 32-bit numbers, high byte first: natural width, natural height,
  // copy width, copy height. Here 1 × 256 + 44 = 300 and 1 × 256 + 244 = 500; the last two are
  // zero because there is no copy, and no JPEG bytes follow.
  EXPECT_EQ(screen_copy_answer(copy), (Bytes{0, 0, 1, 44, 0, 0, 1, 244, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScreenCopyTest, AnswerIsTheNaturalSizeThenTheCopy) {
  const fs::path path = dir_ / "wide.jpg";
  // Scaled by 100 / 6000, the 20 rows come to a third of a pixel, so the copy must keep one row
  // instead of vanishing.
  write_jpeg(path, test::solid(6000, 20, {10, 200, 30}));
  const ScreenCopy copy = screen_copy(path.string(), 100, 100);
  ASSERT_FALSE(copy.error) << *copy.error;
  const Bytes answer = screen_copy_answer(copy);
  // This has to be an ASSERT: the lines below read the first 18 bytes of the answer.
  ASSERT_EQ(answer.size(), 16 + copy.jpeg.size());
  // 0x1770 is 6000, followed by 20, 100 and 1.
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 16), (Bytes{0, 0, 0x17, 0x70, 0, 0, 0, 20, 0, 0, 0, 100, 0, 0, 0, 1}));
  // 0xff 0xd8 is the marker that starts a JPEG, so the picture begins directly after the 16 bytes
  // of sizes.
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
  // The first half still has the JPEG header, so the size can be read and the damage shows only
  // once pixels are decoded. At 800 against a box of 100 a copy is due, so they have to be.
  test::write_text(dir_ / "cut.jpg", whole.substr(0, whole.size() / 2));
  test::write_text(dir_ / "empty.jpg", "");
  test::write_text(dir_ / "text.jpg", "not a picture at all");
  fs::create_directory(dir_ / "folder.jpg");
  struct Case { const char* name; std::uint32_t box; };
  // missing.jpg is never written. whole.jpg is a good picture, so its refusal can come only from
  // the empty box.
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
  // The source is plain text, so no rendition can be decoded from it. A copy that succeeds below
  // must therefore come from the cache file this test plants.
  test::write_text(source, "the photo's own bytes");
  HeicViews views;
  const ScreenCopy none = views.copy(source.string(), cache.string(), 100, 100);
  ASSERT_TRUE(none.error.has_value()) << "no rendition, and none can be made";
  EXPECT_EQ(none.error, heic_rendition(source.string(), cache.string()).error) << "the rendition's own error";
  views.keep(source.string(), cache.string());
  EXPECT_FALSE(views.holds(source.string()));
  write_jpeg(dir_ / "r.jpg", test::solid(900, 1200, {20, 20, 240}));
  const std::string jpeg = test::file_bytes(dir_ / "r.jpg");
  struct stat st{};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  // The stamp ties a rendition to its photo by file size and modification time in milliseconds. It
  // is read from the source as it stands now, so the planted file counts as current.
  const Bytes stamped = add_stamp(Bytes(jpeg.begin(), jpeg.end()), {static_cast<std::uint64_t>(st.st_size), modified_ms(st)});
  test::write_bytes(rendition_path(cache.string(), source.string()), stamped);
  const ScreenCopy copy = views.copy(source.string(), cache.string(), 300, 300);
  ASSERT_FALSE(copy.error) << *copy.error;
  EXPECT_EQ(copy.natural_width, 900u);
  EXPECT_EQ(copy.natural_height, 1200u);
  EXPECT_EQ(copy.width, 225u);
  EXPECT_EQ(copy.height, 300u);
  // The new text is longer than the old one, 46 bytes against 21, so the stamp no longer matches
  // even if both writes fall within the same millisecond.
  test::write_text(source, "the photo, edited since its rendition was made");
  EXPECT_TRUE(views.copy(source.string(), cache.string(), 300, 300).error.has_value()) << "stale rendition";
  // One copy came from the planted file and the other attempts failed; neither raises the count.
  EXPECT_EQ(views.renditions_made(), 0);
}

// HEIC photos whose rendition and copy are made from one decode.
class HeicViewsTest : public ScreenCopyTest {
 protected:
  // A HEIC photo of a smooth field; false when this libvips writes no HEIF.
  std::string cache() const { return (dir_ / "heic-cache").string(); }
  // Only the presence of the file is checked, not whether its stamp matches the photo.
  bool cached(const std::string& source) const { return fs::exists(rendition_path(cache(), source)); }
};

// The copy made from the decoded picture alongside the rendition has the size, and nearly the
// pixels, of the copy made afterwards from the rendition's cache file; the rendition and its
// file are as the rendition alone makes them.
TEST_F(HeicViewsTest, CopyMadeWithTheRenditionMatchesTheCopyMadeFromItsFile) {
  struct Case { const char* name; int width, height; std::uint32_t box_w, box_h; };
  const Case cases[] = {
      {"landscape", 1200, 900, 400, 400},
      {"portrait", 900, 1200, 500, 300},
      {"odd size, box of another shape", 1001, 777, 333, 250},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case keeps a cache file left by an earlier case from being found.
    const std::string source = (dir_ / ("photo" + std::to_string(n++) + ".heic")).string();
    ASSERT_TRUE(test::write_heic(source, test::smooth(c.width, c.height)));
    HeicViews views;
    // The page's order: the copy is asked for, then the rendition.
    views.copy_wanted(source, c.box_w, c.box_h);
    // Nothing is cached or held yet, so this call has to decode the photo and make the rendition
    // too; the count of 1 after the next request shows that request decoded nothing.
    const ScreenCopy with = views.copy(source, cache(), c.box_w, c.box_h);
    ASSERT_FALSE(with.error) << c.name << ": " << *with.error;
    EXPECT_FALSE(cached(source)) << c.name << ": the cache file is written after both answers";
    const Rendition rendition = views.rendition(source, cache());
    ASSERT_FALSE(rendition.error) << c.name;
    EXPECT_EQ(views.renditions_made(), 1) << c.name << ": one decode for both";
    EXPECT_EQ(read_stamp(rendition.jpeg), source_stamp(source)) << c.name;
    views.keep(source, cache());
    EXPECT_FALSE(views.holds(source)) << c.name;
    ASSERT_TRUE(cached(source)) << c.name;
    EXPECT_EQ(test::file_bytes(rendition_path(cache(), source)), std::string(rendition.jpeg.begin(), rendition.jpeg.end()))
        << c.name;

    // After keep the views hold nothing for this photo, so the copy has to be made from the cache
    // file; the count staying at 1 rules out a second decode.
    const ScreenCopy from_file = views.copy(source, cache(), c.box_w, c.box_h);
    ASSERT_FALSE(from_file.error) << c.name;
    EXPECT_EQ(views.renditions_made(), 1) << c.name << ": from the cache file";
    EXPECT_EQ(from_file.natural_width, static_cast<std::uint32_t>(c.width)) << c.name;
    EXPECT_EQ(from_file.natural_height, static_cast<std::uint32_t>(c.height)) << c.name;
    EXPECT_EQ(with.natural_width, from_file.natural_width) << c.name;
    EXPECT_EQ(with.natural_height, from_file.natural_height) << c.name;
    EXPECT_EQ(with.width, from_file.width) << c.name;
    EXPECT_EQ(with.height, from_file.height) << c.name;
    const FittedSize fit = fitted_in_box(c.width, c.height, c.box_w, c.box_h);
    EXPECT_EQ(with.width, fit.width) << c.name;
    EXPECT_EQ(with.height, fit.height) << c.name;
    const VImage a = decoded(with.jpeg), b = decoded(from_file.jpeg);
    ASSERT_EQ(a.width(), b.width()) << c.name;
    ASSERT_EQ(a.height(), b.height()) << c.name;
    // The absolute value keeps brighter and darker pixels from cancelling out. The average runs
    // over all pixels and bands, on a scale of 0 to 255.
    const double mean_difference = (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().avg();
    EXPECT_LT(mean_difference, 2.0) << c.name;
  }
}

// Whichever of the two requests comes first, and however late the copy is asked, the photo is
// decoded once and the copy is made; the rendition is held until it is written to the cache.
TEST_F(HeicViewsTest, ACopyAskedAroundTheRenditionWaitsForItAndSucceeds) {
  const std::string source = (dir_ / "photo.heic").string();
  ASSERT_TRUE(test::write_heic(source, test::smooth(1200, 900)));
  struct Case { const char* name; bool wanted_before; };
  for (const Case c : {Case{"asked before the rendition was made", true}, Case{"asked after it was made", false}}) {
    // The photo stays the same in both cases, so a cache file from the first would still match its
    // stamp and the second would decode nothing.
    fs::remove_all(cache());
    HeicViews views;
    if (c.wanted_before) views.copy_wanted(source, 400, 400);
    const Rendition rendition = views.rendition(source, cache());
    ASSERT_FALSE(rendition.error) << c.name;
    EXPECT_TRUE(views.holds(source)) << c.name;
    EXPECT_FALSE(cached(source)) << c.name;
    if (!c.wanted_before) views.copy_wanted(source, 400, 400);
    const ScreenCopy copy = views.copy(source, cache(), 400, 400);
    ASSERT_FALSE(copy.error) << c.name << ": " << *copy.error;
    EXPECT_EQ(copy.width, 400u) << c.name;
    EXPECT_EQ(copy.height, 300u) << c.name;
    EXPECT_EQ(decoded(copy.jpeg).width(), 400) << c.name;
    EXPECT_EQ(views.renditions_made(), 1) << c.name;
    views.keep(source, cache());
    EXPECT_TRUE(cached(source)) << c.name;
    views.keep(source, cache());  // a second keep finds nothing held
    EXPECT_FALSE(views.holds(source)) << c.name;
  }
}

// A copy asked on another thread while the rendition is being made waits for that work and is
// made from it: one decode, both answers.
TEST_F(HeicViewsTest, RequestsOnTwoThreadsShareOneDecode) {
  const std::string source = (dir_ / "photo.heic").string();
  ASSERT_TRUE(test::write_heic(source, test::smooth(2400, 1800)));
  // The threads may start in either order, so the expectations in the loop must hold whichever
  // request arrives first.
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(cache());
    HeicViews views;
    Rendition rendition;
    ScreenCopy copy;
    std::thread making([&] { rendition = views.rendition(source, cache()); });
    std::thread asking([&] { copy = views.copy(source, cache(), 600, 600); });
    // Each thread writes only its own result. Both joins must come before the checks, since they
    // make those writes visible to this thread and end the use of views.
    making.join();
    asking.join();
    ASSERT_FALSE(rendition.error) << round;
    ASSERT_FALSE(copy.error) << round << ": " << *copy.error;
    EXPECT_EQ(copy.width, 600u) << round;
    EXPECT_EQ(copy.height, 450u) << round;
    EXPECT_EQ(views.renditions_made(), 1) << round;
    views.keep(source, cache());
    EXPECT_TRUE(cached(source)) << round;
  }
}

// A HEIC that cannot be decoded: the copy and the rendition give the error the rendition alone
// gives, nothing is held after keep and no cache file is written.
TEST_F(HeicViewsTest, ADamagedPhotoGivesTheRenditionsErrorToBoth) {
  const std::string source = (dir_ / "photo.heic").string();
  ASSERT_TRUE(test::write_heic(source, test::smooth(640, 480)));
  const std::string whole = test::file_bytes(source);
  const std::size_t mdat = whole.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  const std::string damaged = (dir_ / "cut.heic").string();
  // Everything up to and including the mdat type is kept, plus half of what follows. With mdat at
  // 400 in a file of 10404 bytes, that is 404 + 5000 = 5404 bytes, so the coded picture data
  // breaks off midway.
  test::write_text(damaged, whole.substr(0, mdat + 4 + (whole.size() - mdat - 4) / 2));
  const std::string fake = (dir_ / "fake.heic").string();
  test::write_text(fake, "not a heic file at all");
  for (const std::string& path : {damaged, fake, (dir_ / "missing.heic").string()}) {
    // The reference error is taken with a separate cache folder, so this call cannot affect the
    // check that cache() receives no file.
    const std::optional<std::string> alone = heic_rendition(path, (dir_ / "elsewhere").string()).error;
    // Two empty optionals compare equal, so without this check the comparisons below would also
    // pass if nothing failed.
    ASSERT_TRUE(alone) << path;
    HeicViews views;
    views.copy_wanted(path, 300, 300);
    const ScreenCopy copy = views.copy(path, cache(), 300, 300);
    EXPECT_EQ(copy.error, alone) << path;
    EXPECT_TRUE(copy.jpeg.empty()) << path;
    EXPECT_EQ(views.rendition(path, cache()).error, alone) << path;
    EXPECT_EQ(views.renditions_made(), 0) << path;
    views.keep(path, cache());
    EXPECT_FALSE(views.holds(path)) << path;
    EXPECT_FALSE(cached(path)) << path;
  }
}

// The allocator's settings and its giving back of freed memory between copies change nothing of
// what a copy holds, and every copy, made or refused, ends its stretch of image work.
TEST_F(ScreenCopyTest, SameCopyAfterTheMemoryIsGivenBackAndNoWorkLeftRunning) {
  platform::settle_allocator();
  const fs::path path = dir_ / "big.jpg";
  write_jpeg(path, test::gradient(2400, 1600));
  const ScreenCopy first = screen_copy(path.string(), 600, 600);
  ASSERT_FALSE(first.error) << *first.error;
  // The count must be back at zero once the copy has returned, before free memory is given back.
  EXPECT_EQ(platform::image_work_running(), 0u);
  EXPECT_TRUE(platform::release_free_memory_now());
  const ScreenCopy again = screen_copy(path.string(), 600, 600);
  ASSERT_FALSE(again.error) << *again.error;
  // The comparison is of the encoded bytes, not of pixels within a tolerance, so any change in
  // size, scaling or encoding shows.
  EXPECT_EQ(again.jpeg, first.jpeg);
  EXPECT_EQ(screen_copy_answer(again), screen_copy_answer(first));

  EXPECT_TRUE(screen_copy((dir_ / "missing.jpg").string(), 600, 600).error.has_value());
  EXPECT_TRUE(screen_copy_of_bytes(Bytes{'G', 'I', 'F'}, 100, 100).error.has_value());
  HeicViews views;
  // No photo.heic is written in this test, so this takes the failing path through the views. The
  // final count then covers refusals from a path, from memory and from a HEIC request.
  EXPECT_TRUE(views.copy((dir_ / "photo.heic").string(), dir_.path().string(), 100, 100).error.has_value());
  EXPECT_EQ(platform::image_work_running(), 0u);
}

}  // namespace
}  // namespace yarvo::imaging

/*
 * Checks printing from the fitting arithmetic to the finished page, with the jobs exported to a
 * PDF file in a private folder. A print request only queues a job, so a test must run the main
 * loop before it looks at the output. The PDF is then rendered back to pixels with pdftoppm, and
 * the box of non-white pixels is compared with the place the fitted image should take. The fixture
 * sets the export path and page layout before each test and clears them afterwards, since they are
 * held outside the fixture.
 */
#include "imaging/printing.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vips/vips8>

#include "platform/print.h"
#include "support/spawn.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::test::run_program;
using yarvo::test::TempDir;

namespace yarvo {
namespace {

// The scale is the smaller of the two side ratios, and the spare room is split evenly. For 100 x
// 400 in 500 x 700 the ratios are 5 and 1.75, so the size is 175 x 700 and x is (500 - 175) / 2 =
// 162.5.
TEST(FitToAreaTest, ScalesUpOrDownKeepingTheAspectAndCentres) {
  struct Case {
    double w, h, area_w, area_h;
    platform::FitRect expected;
  } cases[] = {
      {100, 100, 500, 700, {0, 100, 500, 500}},
      {2000, 1000, 500, 700, {0, 225, 500, 250}},
      {100, 400, 500, 700, {162.5, 0, 175, 700}},
      {500, 700, 500, 700, {0, 0, 500, 700}},
  };
  for (const Case& c : cases) {
    const platform::FitRect fit = platform::fit_to_area(c.w, c.h, c.area_w, c.area_h);
    EXPECT_DOUBLE_EQ(fit.x, c.expected.x);
    EXPECT_DOUBLE_EQ(fit.y, c.expected.y);
    EXPECT_DOUBLE_EQ(fit.width, c.expected.width);
    EXPECT_DOUBLE_EQ(fit.height, c.expected.height);
  }
}

// Pages are 600 x 800 points with 50-point margins: a printable area of 500 x 700 points.
constexpr platform::PageLayout kPage{600, 800, 50, 50, 50, 50};

// A value of -1 means that no printed pixel was found, so a blank page fails every edge check.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // right and bottom exclusive
};

// The renderer may smear an image edge into the next pixel: edges are checked to one point.
void expect_box(const Box& box, const Box& expected) {
  EXPECT_NEAR(box.left, expected.left, 1);
  EXPECT_NEAR(box.top, expected.top, 1);
  EXPECT_NEAR(box.right, expected.right, 1);
  EXPECT_NEAR(box.bottom, expected.bottom, 1);
}

class PrintingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(vips_init("printing_test"), 0);
    // Without the operation cache, loading a file name again reads the file instead of reusing an
    // earlier result.
    vips_cache_set_max(0);
  }
  void SetUp() override { platform::set_print_export_for_tests(pdf_.string(), kPage); }
  void TearDown() override { platform::set_print_export_for_tests(std::nullopt, std::nullopt); }

  // A red picture of w x h pixels (one pixel prints as one point before fitting).
  fs::path red_image(int w, int h) {
    // The size in the name keeps two pictures of one test from overwriting each other.
    const fs::path path = dir_ / ("red_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    const vips::VImage red = vips::VImage::black(w, h).new_from_image({255, 0, 0}).cast(VIPS_FORMAT_UCHAR);
    red.write_to_file(path.c_str());
    return path;
  }

  // Runs whatever is ready on the default main context and returns once nothing is, without
  // blocking.
  static void run_queued_jobs() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // The box of non-white pixels on the first page, rendered at 72 dots per inch (1 pixel = 1 point).
  Box printed_box() {
    // With -singlefile the output is named page.png, with no page number added, which the load
    // below relies on.
    run_program({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf_.string(), (dir_ / "page").string()});
    const vips::VImage page = vips::VImage::new_from_file((dir_ / "page.png").c_str());
    EXPECT_EQ(page.width(), 600);
    EXPECT_EQ(page.height(), 800);
    std::size_t size = 0;
    auto* pixels = static_cast<unsigned char*>(page.write_to_memory(&size));
    const int bands = page.bands();
    Box box;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        // Rows are packed without padding, so pixel (2, 1) of a 600-pixel page with 3 bands starts
        // at byte (600 + 2) * 3 = 1806.
        const unsigned char* p = pixels + (static_cast<std::size_t>(y) * page.width() + x) * bands;
        // Paper must be bright in all three channels; the red picture fails on green and blue.
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) continue;
        if (box.left < 0 || x < box.left) box.left = x;
        if (box.top < 0 || y < box.top) box.top = y;
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    // The buffer from write_to_memory belongs to the caller and was allocated by GLib's allocator.
    g_free(pixels);
    return box;
  }

  TempDir dir_;
  // Must stay declared after dir_, because members are initialised in order of declaration.
  fs::path pdf_ = dir_ / "printed.pdf";
};

TEST_F(PrintingTest, AnswersAtOnceAndPrintsTheSmallImageEnlargedAndCentred) {
  const OperationResult result = print_image(red_image(100, 100).string());
  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(fs::exists(pdf_));  // the job waits for the main loop

  run_queued_jobs();

  ASSERT_TRUE(fs::exists(pdf_));
  const std::string info = run_program({"pdfinfo", pdf_.string()});
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       600 x 800 pts"), std::string::npos) << info;
  // Scaled by 5 to 500 x 500, the picture sits 100 points down in the printable area; the 50-point
  // margins make that 50 and 150 on the page.
  expect_box(printed_box(), {50, 150, 550, 650});
}

TEST_F(PrintingTest, WideImageIsReducedToThePageWidth) {
  ASSERT_TRUE(print_image(red_image(2000, 1000).string()).success);
  run_queued_jobs();
  // The scale is 500 / 2000 = 0.25, giving a height of 250; the top is 50 + (700 - 250) / 2 = 275.
  expect_box(printed_box(), {50, 275, 550, 525});
}

// Both jobs write the same PDF. Had the square picture come last, the box would run from 150 to
// 650 instead.
TEST_F(PrintingTest, JobsRunOneAfterTheOtherInTheOrderQueued) {
  ASSERT_TRUE(print_image(red_image(100, 100).string()).success);
  ASSERT_TRUE(print_image(red_image(2000, 1000).string()).success);
  run_queued_jobs();
  expect_box(printed_box(), {50, 275, 550, 525});  // the second job wrote the file last
}

TEST_F(PrintingTest, MissingFileIsReportedAndAFolderPrintsNothing) {
  const std::string missing = (dir_ / "missing.png").string();
  const OperationResult result = print_image(missing);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "File not found: " + missing);

  fs::create_directory(dir_ / "folder");
  // The folder exists, so the request is accepted; that nothing can be printed shows only when the
  // job runs, and then no PDF is left behind.
  EXPECT_TRUE(print_image((dir_ / "folder").string()).success);
  run_queued_jobs();
  EXPECT_FALSE(fs::exists(pdf_));
}

}  // namespace
}  // namespace yarvo

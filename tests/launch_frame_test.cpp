// Where the launch picture is laid: the stage area the page sends, kept in a file between
// launches (the defaults when it cannot be used), the box in device pixels the picture is fitted
// in, and the picture's place in the window.
#include "host/launch_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "support/test_env.h"

namespace yarvo::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The accepted area that the refusal cases each alter in one key. A braced list of pairs that
// start with text becomes a JSON object. The height is fractional because sizes need not be whole.
json good_area() {
  return {{"windowWidth", 1400}, {"windowHeight", 900.5}, {"left", 10},     {"top", 48},
          {"right", 20},         {"bottom", 96},          {"upscale", true}, {"ratio", 2}};
}

TEST(StageAreaFromJson, TakesEveryValueOfAGoodArea) {
  const auto area = stage_area_from_json(good_area());
  ASSERT_TRUE(area);
  // The last member is the background. The JSON has none, and that reads as empty text.
  EXPECT_EQ(*area, (StageArea{1400, 900.5, 10, 48, 20, 96, true, 2, ""}));
  // Writing the area out and reading it again must give an equal one, since this is how it travels
  // through the file.
  EXPECT_EQ(stage_area_from_json(stage_area_json(*area)), area);
  // Zero margins and the smallest window are an area too.
  json edges = good_area();
  edges["left"] = 0;
  edges["bottom"] = 0;
  edges["windowWidth"] = 1;
  // A ratio below 1 is accepted as well, as on a page that is zoomed out.
  edges["ratio"] = 0.25;
  EXPECT_TRUE(stage_area_from_json(edges));
  // The page's background, when it gives one, goes with it.
  json dark = good_area();
  // The mixed case is deliberate: the colour is kept letter for letter, not turned into one case.
  dark["background"] = "#1a1A2b";
  const auto with_background = stage_area_from_json(dark);
  ASSERT_TRUE(with_background);
  EXPECT_EQ(with_background->background, "#1a1A2b");
  EXPECT_EQ(stage_area_from_json(stage_area_json(*with_background)), with_background);
}

TEST(StageAreaFromJson, RefusesAnythingElse) {
  // Works on a fresh copy, so cases do not affect each other. A key that good_area lacks, such as
  // background, is added.
  const auto with = [](const char* key, json value) {
    json area = good_area();
    area[key] = std::move(value);
    return area;
  };
  const auto without = [](const char* key) {
    json area = good_area();
    area.erase(key);
    return area;
  };
  // A json value in memory can hold NaN and infinity and still counts as a number, so a check of
  // the type alone would let them through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    json value;
  };
  // Types are taken strictly: 1 is not a boolean, true is not a number and "10" is not converted.
  // Numbers have upper limits too, so 1e12 and a ratio of 1000 are refused although finite. A
  // background that is present must be "#" and six hexadecimal digits; null is not the same as
  // leaving it out. The array has plausible values but no keys.
  const Case cases[] = {
      {"no windowWidth", without("windowWidth")},
      {"no windowHeight", without("windowHeight")},
      {"no left", without("left")},
      {"no top", without("top")},
      {"no right", without("right")},
      {"no bottom", without("bottom")},
      {"no upscale", without("upscale")},
      {"no ratio", without("ratio")},
      {"left as text", with("left", "10")},
      {"ratio as text", with("ratio", "2")},
      {"upscale as text", with("upscale", "true")},
      {"upscale as a number", with("upscale", 1)},
      {"width as a boolean", with("windowWidth", true)},
      {"top null", with("top", nullptr)},
      {"negative left", with("left", -1)},
      {"negative bottom", with("bottom", -0.5)},
      {"zero width", with("windowWidth", 0)},
      {"negative height", with("windowHeight", -800)},
      {"NaN right", with("right", nan)},
      {"infinite width", with("windowWidth", inf)},
      {"huge height", with("windowHeight", 1e12)},
      {"huge top", with("top", 1e300)},
      {"zero ratio", with("ratio", 0)},
      {"huge ratio", with("ratio", 1000)},
      {"background as a number", with("background", 0x1a1a2b)},
      {"background null", with("background", nullptr)},
      {"background as a name", with("background", "black")},
      {"background of three digits", with("background", "#fff")},
      {"background not hexadecimal", with("background", "#12345g")},
      {"background with alpha", with("background", "#11223344")},
      {"an array", json::array({1400, 900, 0, 48, 0, 100, false, 1, ""})},
      {"a number", 1400},
      {"text", "area"},
      {"null", nullptr},
  };
  for (const auto& c : cases) EXPECT_FALSE(stage_area_from_json(c.value)) << c.what;
}

TEST(StageAreaFile, KeptAndReadBackInAFolderMadeForIt) {
  test::TempDir dir;
  // Neither "deep" nor "inside" exists yet, so the first write has to make both.
  const fs::path file = dir / "deep/inside/stage-area.json";
  const StageArea area{1024, 700, 0, 40, 300, 88, true, 1.5, ""};
  ASSERT_TRUE(write_stage_area(file.string(), area));
  EXPECT_EQ(read_stage_area(file.string()), area);
  // Differs from the first area in every member that is not the background, so a value left from
  // the old file would show.
  const StageArea other{800, 600, 5, 6, 7, 8, false, 1, ""};
  ASSERT_TRUE(write_stage_area(file.string(), other));
  EXPECT_EQ(read_stage_area(file.string()), other);
  // The second write replaced the file, and no helper file stayed beside it.
  EXPECT_EQ(test::folder_names(file.parent_path()), std::vector<std::string>{"stage-area.json"});
}

TEST(StageAreaFile, TheDefaultsWhenTheFileCannotBeUsed) {
  test::TempDir dir;
  test::write_text(dir / "empty.json", "");
  // Cut in the middle of an object, so it does not parse at all. The next two files do parse but
  // do not describe an area.
  test::write_text(dir / "garbage.json", "{\"windowWidth\": 14");
  test::write_text(dir / "not-an-area.json", "[1, 2, 3]");
  test::write_text(dir / "bad-values.json", "{\"windowWidth\": -5, \"windowHeight\": 800, \"left\": 0, \"top\": 0, "
                                            "\"right\": 0, \"bottom\": 0, \"upscale\": false, \"ratio\": 1}");
  // A good area padded beyond any area's size.
  test::write_text(dir / "too-large.json", stage_area_json({900, 700, 1, 2, 3, 4, true, 2, ""}).dump() +
                                               std::string(200 * 1024, ' '));
  // A folder can be found under the name but not read as a file.
  fs::create_directory(dir / "folder.json");
  // A failed read has no error to look at: each of these gives exactly what a default StageArea
  // holds.
  for (const char* name : {"missing.json", "empty.json", "garbage.json", "not-an-area.json", "bad-values.json",
                           "too-large.json", "folder.json"})
    EXPECT_EQ(read_stage_area((dir / name).string()), StageArea{}) << name;
}

TEST(StageAreaFile, AFailedWriteSaysSo) {
  test::TempDir dir;
  // A plain file stands where the folder would have to be, so the folder cannot be made and the
  // write must return false.
  test::write_text(dir / "a file", "in the way");
  EXPECT_FALSE(write_stage_area((dir / "a file/stage-area.json").string(), StageArea{}));
}

TEST(LaunchBox, TheStageBoxInDevicePixels) {
  struct Case {
    StageArea area;
    std::uint32_t width, height;
  };
  // Margins come off first, then the ratio multiplies: (1000 - 100 - 200) * 1.5 = 1050 and (700 -
  // 50 - 50) * 1.5 = 900. A fraction of a pixel is dropped, so 1000.4 gives 1000. When one side
  // has nothing left both become 0, as with 200 - 199.8 = 0.2 high, although 300 are left across.
  const Case cases[] = {
      {{1280, 800, 0, 48, 0, 100, false, 1, ""}, 1280, 652},
      {{1280, 800, 0, 48, 0, 100, false, 2, ""}, 2560, 1304},
      {{1000, 700, 100, 50, 200, 50, true, 1.5, ""}, 1050, 900},
      {{1000.4, 700, 0, 0, 0, 0, false, 1, ""}, 1000, 700},
      {{300, 200, 150, 0, 150, 0, false, 1, ""}, 0, 0},    // no width left
      {{300, 200, 100, 0, 250, 0, false, 1, ""}, 0, 0},    // margins wider than the window
      {{300, 200, 0, 150, 0, 100, false, 2, ""}, 0, 0},    // no height left
      {{300, 200, 0, 0, 0, 199.8, false, 1, ""}, 0, 0},    // less than a pixel
  };
  for (const auto& c : cases) {
    const PixelBox box = launch_box(c.area);
    EXPECT_EQ(box.width, c.width) << c.area.window_width << "x" << c.area.window_height << " ratio " << c.area.ratio;
    EXPECT_EQ(box.height, c.height) << c.area.window_width << "x" << c.area.window_height << " ratio " << c.area.ratio;
  }
}

TEST(PlacePicture, FittedAndCentredInTheBox) {
  // The box: 1000 × 600 at (100, 50) in a 1200 × 700 window.
  const StageArea shrinks{1280, 800, 100, 50, 100, 50, false, 2, ""};
  // The same area but for upscale, so any difference between the two comes from that flag.
  StageArea grows = shrinks;
  grows.upscale = true;
  struct Case {
    const char* what;
    StageArea area;
    std::uint32_t width, height;
    Placement placed;
  };
  // The smaller of the two scales wins and the rest is shared out evenly. 4000 × 1000:
  // min(1000/4000, 600/1000) = 0.25 gives 1000 × 250, and y = 50 + (600 - 250) / 2 = 225. 200 ×
  // 100 keeps its size without upscale; with it min(5, 6) = 5 gives 1000 × 500 and y = 50 + 50 =
  // 100. The ratio of 2 in the area does not enter into it.
  const Case cases[] = {
      {"wide, shrunk", shrinks, 4000, 1000, {100, 225, 1000, 250}},
      {"tall, shrunk", shrinks, 1200, 2400, {450, 50, 300, 600}},
      {"the box's shape", shrinks, 2000, 1200, {100, 50, 1000, 600}},
      {"small, at its own size", shrinks, 200, 100, {500, 300, 200, 100}},
      {"small, scaled up", grows, 200, 100, {100, 100, 1000, 500}},
      {"large, upscale changes nothing", grows, 4000, 1000, {100, 225, 1000, 250}},
  };
  for (const auto& c : cases) {
    // The box is worked out from the window size passed here, 1200 × 700, and not from the 1280 ×
    // 800 kept in the area.
    const auto placed = place_picture(c.area, 1200, 700, c.width, c.height);
    ASSERT_TRUE(placed) << c.what;
    EXPECT_DOUBLE_EQ(placed->x, c.placed.x) << c.what;
    EXPECT_DOUBLE_EQ(placed->y, c.placed.y) << c.what;
    EXPECT_DOUBLE_EQ(placed->width, c.placed.width) << c.what;
    EXPECT_DOUBLE_EQ(placed->height, c.placed.height) << c.what;
  }
}

TEST(PlacePicture, NothingWithoutABoxOrAPicture) {
  // Upscale is on, so a small box or picture is no reason for an empty result; only a missing box
  // or a side of 0 is. In the first case 200 - 100 - 100 leaves exactly 0, which already counts as
  // none.
  const StageArea area{1280, 800, 100, 50, 100, 50, true, 1, ""};
  EXPECT_FALSE(place_picture(area, 200, 700, 400, 300));  // no width left
  EXPECT_FALSE(place_picture(area, 150, 700, 400, 300));  // margins wider than the window
  EXPECT_FALSE(place_picture(area, 1200, 100, 400, 300)); // no height left
  EXPECT_FALSE(place_picture(area, 0, 0, 400, 300));
  EXPECT_FALSE(place_picture(area, 1200, 700, 0, 300));
  EXPECT_FALSE(place_picture(area, 1200, 700, 400, 0));
}

}  // namespace
}  // namespace yarvo::host

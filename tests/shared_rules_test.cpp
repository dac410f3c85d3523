// The rules that the core and the page must apply alike, read from the data file both test
// against: the program identifier, the thumbnail file names and sizes, the volumes folder.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "files/bookmarks.h"
#include "imaging/thumbnails.h"
#include "platform/user_dirs.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

// Parsed once, on the first call, and shared by the tests here. The path starts at
// YARVO_SOURCE_DIR, so the working directory does not matter. A missing or malformed file makes
// parse throw, which fails the calling test.
const nlohmann::json& rules() {
  static const nlohmann::json parsed = [] {
    std::ifstream in(fs::path(YARVO_SOURCE_DIR) / "tests/data/shared_rules.json");
    return nlohmann::json::parse(in);
  }();
  return parsed;
}

TEST(SharedRules, ProgramIdentifierNamesTheContextAndTheDataFolder) {
  const std::string id = rules().at("programIdentifier");
  EXPECT_EQ(build_app_context("").identifier, id);
  // Must come before the path is asked for: it redirects HOME and the XDG folders for as long as
  // it lives.
  test::TempHome home;
  const std::optional<std::string> store = get_bookmarks_path();
  ASSERT_TRUE(store);
  // The leading slash makes the identifier match a whole folder name, not just the end of a longer
  // one.
  EXPECT_TRUE(store->ends_with("/" + id + "/bookmarks.json")) << *store;
}

TEST(SharedRules, ThumbnailFileName) {
  const std::string prefix = rules().at("thumbnailPrefix");
  const std::string extension = rules().at("thumbnailExtension");
  // A plain path, one with non-ASCII letters and an empty one. Nothing is added between prefix,
  // hash and extension, so any separator has to be in the data file's strings.
  for (const std::string source : {"/tmp/x.png", "/Users/me/Pictures/été.jpg", ""})
    EXPECT_EQ(thumbnail_path("/c", source), "/c/" + prefix + path_hash(source) + extension) << source;
}

TEST(SharedRules, ThumbnailSize) {
  test::TempHome home;
  test::TempDir dir;
  const auto& size = rules().at("thumbnailSize");
  const std::uint32_t long_side = size.at("longSide");
  // Without this an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_FALSE(size.at("examples").empty());
  for (const auto& example : size.at("examples")) {
    const int w = example.at("image")[0], h = example.at("image")[1];
    const std::string path = (dir / (std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
    test::gradient(w, h).write_to_file(path.c_str());
    const auto answer = generate_thumbnails({path}, (dir / "cache").string(), long_side);
    // Stops the test here, because the next line indexes the first answer.
    ASSERT_EQ(answer.size(), 1u) << path;
    const vips::VImage thumb = test::read_image(answer[0].second);
    EXPECT_EQ(thumb.width(), example.at("thumbnail")[0].get<int>()) << path;
    EXPECT_EQ(thumb.height(), example.at("thumbnail")[1].get<int>()) << path;
  }
}

TEST(SharedRules, VolumesFolder) {
  ASSERT_FALSE(rules().at("volumesFolders").empty());
  for (const auto& rule : rules().at("volumesFolders")) {
    // A fresh source for each rule, so no field carries over; a user "ann" gives the home
    // "/home/ann".
    platform::UserDirsSource source;
    source.home = "/home/" + rule.at("user").get<std::string>();
    source.user = rule.at("user");
    source.run_media_exists = rule.at("runMediaExists");
    EXPECT_EQ(platform::standard_folder_path(platform::StandardFolder::Volumes, source), rule.at("folder")) << rule.dump();
  }
}

}  // namespace
}  // namespace yarvo

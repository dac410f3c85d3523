// Standard-folder lookup from explicit inputs: the XDG user folders when set up, else the
// usual names below HOME.
#include "platform/user_dirs.h"

#include <gtest/gtest.h>

using namespace yarvo::platform;

namespace {

TEST(UserDirs, NamesOfTheSixFolders) {
  EXPECT_EQ(parse_standard_folder("cache"), StandardFolder::Cache);
  EXPECT_EQ(parse_standard_folder("home"), StandardFolder::Home);
  EXPECT_EQ(parse_standard_folder("desktop"), StandardFolder::Desktop);
  EXPECT_EQ(parse_standard_folder("documents"), StandardFolder::Documents);
  EXPECT_EQ(parse_standard_folder("pictures"), StandardFolder::Pictures);
  EXPECT_EQ(parse_standard_folder("downloads"), StandardFolder::Downloads);
  EXPECT_EQ(parse_standard_folder("volumes"), StandardFolder::Volumes);
  // Matching is exact: wrong case, a singular form, an unknown word and the empty string must all
  // give nullopt, not a default folder.
  for (const char* bad : {"", "Home", "download", "picture", "config", "data"})
    EXPECT_EQ(parse_standard_folder(bad), std::nullopt) << bad;
}

// One table row: home and xdg are the inputs, desktop and pictures the paths expected from them.
struct Case {
  // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* home;
  const char* xdg;  // the XDG folder given for every kind
  const char* desktop;
  const char* pictures;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Fallbacks : public testing::TestWithParam<Case> {};

TEST_P(Fallbacks, UseXdgFoldersOnlyWhenTheyAreRealOnes) {
  const auto& c = GetParam();
  UserDirsSource source;
  source.home = c.home;
  source.cache = "/c/cache";
  // All four kinds share one value, which is why the set_up row expects the same path for Desktop
  // and Pictures.
  source.desktop = source.documents = source.pictures = source.downloads = c.xdg;
  EXPECT_EQ(standard_folder_path(StandardFolder::Desktop, source), c.desktop);
  EXPECT_EQ(standard_folder_path(StandardFolder::Pictures, source), c.pictures);
  // Home comes back exactly as given: for "/home/me/" the slash stays, though Desktop is still
  // "/home/me/Desktop".
  EXPECT_EQ(standard_folder_path(StandardFolder::Home, source), c.home);
  EXPECT_EQ(standard_folder_path(StandardFolder::Cache, source), "/c/cache");
}

// An XDG folder counts only if it is absolute and differs from home, ignoring a trailing slash:
// with home "/home/me", both "/home/me/" and "Bilder" give "/home/me/Desktop". A home of "/" must
// give "/Desktop", not "//Desktop".
INSTANTIATE_TEST_SUITE_P(
    Table, Fallbacks,
    testing::Values(
        Case{"set_up", "/home/me", "/home/me/Bilder", "/home/me/Bilder", "/home/me/Bilder"},
        Case{"missing", "/home/me", nullptr, "/home/me/Desktop", "/home/me/Pictures"},
        Case{"empty", "/home/me", "", "/home/me/Desktop", "/home/me/Pictures"},
        Case{"switched_off_as_home", "/home/me", "/home/me", "/home/me/Desktop",
             "/home/me/Pictures"},
        Case{"switched_off_as_home_with_slash", "/home/me", "/home/me/", "/home/me/Desktop",
             "/home/me/Pictures"},
        Case{"home_with_slash", "/home/me/", nullptr, "/home/me/Desktop", "/home/me/Pictures"},
        Case{"relative", "/home/me", "Bilder", "/home/me/Desktop", "/home/me/Pictures"},
        Case{"home_is_root", "/", nullptr, "/Desktop", "/Pictures"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserDirs, EachKindHasItsOwnFallbackName) {
  UserDirsSource source;
  source.home = "/h";
  EXPECT_EQ(standard_folder_path(StandardFolder::Documents, source), "/h/Documents");
  EXPECT_EQ(standard_folder_path(StandardFolder::Downloads, source), "/h/Downloads");
  // Setting one kind must leave the others alone, so Documents is checked again and keeps its
  // fallback.
  source.downloads = "/data/dl";
  EXPECT_EQ(standard_folder_path(StandardFolder::Downloads, source), "/data/dl");
  EXPECT_EQ(standard_folder_path(StandardFolder::Documents, source), "/h/Documents");
}

TEST(UserDirs, VolumesFolderIsRunMediaWhenThereElseMedia) {
  UserDirsSource source;
  source.home = "/home/me";
  source.user = "me";
  EXPECT_EQ(standard_folder_path(StandardFolder::Volumes, source), "/media/me");
  // The choice follows this flag, which starts out false, so the result doesn't depend on the
  // machine's own folders.
  source.run_media_exists = true;
  EXPECT_EQ(standard_folder_path(StandardFolder::Volumes, source), "/run/media/me");
}

}  // namespace

// Standard-folder lookup through GLib, with and without the XDG user-dirs file. GLib keeps the
// home and configuration folders of the process once read, so one private HOME serves the whole
// program and each test reloads the user folders after writing or removing the file.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/user_dirs.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace yarvo::platform;

namespace {

class SystemUserDirs : public testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = std::make_unique<yarvo::test::TempHome>(); }
  static void TearDownTestSuite() { home_.reset(); }

  static fs::path user_dirs_file() { return home_->root() / "home/.config/user-dirs.dirs"; }
  static std::string home() { return home_->home().string(); }

  static std::unique_ptr<yarvo::test::TempHome> home_;
};

std::unique_ptr<yarvo::test::TempHome> SystemUserDirs::home_;

TEST_F(SystemUserDirs, WithoutXdgUserFoldersEveryKindFallsBackBelowHome) {
  fs::remove(user_dirs_file());
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(standard_folder_path(StandardFolder::Home), home());
  EXPECT_EQ(standard_folder_path(StandardFolder::Cache), home_->cache().string());
  EXPECT_EQ(standard_folder_path(StandardFolder::Desktop), home() + "/Desktop");
  EXPECT_EQ(standard_folder_path(StandardFolder::Documents), home() + "/Documents");
  EXPECT_EQ(standard_folder_path(StandardFolder::Pictures), home() + "/Pictures");
  EXPECT_EQ(standard_folder_path(StandardFolder::Downloads), home() + "/Downloads");
}

TEST_F(SystemUserDirs, XdgUserFoldersAreUsedAndSwitchedOffOnesFallBack) {
  yarvo::test::write_text(user_dirs_file(),
                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                          "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                          "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(standard_folder_path(StandardFolder::Desktop), home() + "/Schreibtisch");
  EXPECT_EQ(standard_folder_path(StandardFolder::Pictures), home() + "/Bilder");
  EXPECT_EQ(standard_folder_path(StandardFolder::Downloads), home() + "/Downloads");
  EXPECT_EQ(standard_folder_path(StandardFolder::Documents), home() + "/Documents");
  fs::remove(user_dirs_file());
}

}  // namespace

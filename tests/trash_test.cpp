/*
 * Moves real files into a desktop Trash through delete_to_trash and checks both the answer and
 * what is left on disk. A global environment sets up the private home before the first test, and
 * the tests then share the one Trash inside it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "files/move_files.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace yarvo {
namespace {

// GLib reads the XDG folders once per process, so the whole program shares one private home.
class TrashHome : public ::testing::Environment {
 public:
  void SetUp() override { home = std::make_unique<test::TempHome>(); }
  // Ends the home here and not during static destruction, whose order across source files is not
  // fixed.
  void TearDown() override { home.reset(); }
  static inline std::unique_ptr<test::TempHome> home;
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object; it must not be deleted here.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new TrashHome);

TEST(TrashTest, FileLandsInTheUserTrashWithItsInfo) {
  test::TempDir dir;
  const fs::path file = dir / "to be trashed.jpg";
  test::write_text(file, "bytes");

  const OperationResult result = delete_to_trash(file.string());

  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(fs::exists(file));
  const fs::path trash = TrashHome::home->data() / "Trash";
  // The Trash keeps content under `files` and, under the same name plus .trashinfo, the original
  // path and deletion time under `info`.
  EXPECT_EQ(test::read_text(trash / "files/to be trashed.jpg"), "bytes");
  const std::string info = test::read_text(trash / "info/to be trashed.jpg.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path="), std::string::npos);
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
}

TEST(TrashTest, MissingPathAnswersTheTrashMessage) {
  test::TempDir dir;
  const std::string missing = (dir / "missing.jpg").string();
  const OperationResult result = delete_to_trash(missing);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Error trashing file " + missing + ": No such file or directory");
}

TEST(TrashTest, PathWithNulIsRefusedBeforeTheTrashIsAsked) {
  test::TempDir dir;
  test::write_text(dir / "a", "keep");
  // Read as a C string this path ends at the NUL and names the existing file "a", so passing it on
  // would trash the wrong file.
  const OperationResult result = delete_to_trash((dir / "a").string() + std::string(1, '\0') + "b");
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(fs::exists(dir / "a"));
}

}  // namespace
}  // namespace yarvo

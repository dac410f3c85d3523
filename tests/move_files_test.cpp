/*
 * Checks move_files on real folders: a test writes small files, moves them, then compares the
 * returned source and destination pairs, the error text and what is left on disk. The texts inside
 * the files tell which one ended up where. A hook that move_files calls with the destination it
 * has chosen lets a test create a rival file at the last moment; the fixture clears it after the
 * test. A derived fixture puts the sources on a second volume, where a rename cannot work and the
 * file has to be copied, and skips its tests when there is no such volume.
 */
#include "files/move_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::test::read_text;
using yarvo::test::TempDir;
using yarvo::test::write_text;

namespace yarvo {
namespace {

// The files in taken are created in the destination before the move; chosen is the name the moved
// file must then have.
struct ClashCase {
  std::string source_name;
  std::vector<std::string> taken;
  std::string chosen;
};

class MoveFilesTest : public ::testing::Test {
 protected:
  // The hooks set below capture local variables of their test by reference. Left in place, one
  // would run in a later test on variables that no longer exist.
  void TearDown() override { set_before_move_hook_for_tests(nullptr); }
  TempDir src_;
  TempDir dst_;
};

TEST_F(MoveFilesTest, NameClashRuleChoosesTheFirstFreeNumberedName) {
  // The number goes before the last extension: a.tar.gz splits into a.tar and .gz and gives
  // a.tar_1.gz. A leading dot starts no extension, so .rc becomes .rc_1, while photo. has an empty
  // one and becomes photo_1. with its dot kept. A number already in the name is plain text:
  // IMG_1.JPG leads to IMG_1_1.JPG and, if that is taken, to IMG_1_2.JPG.
  const ClashCase cases[] = {
      {"photo.jpg", {"photo.jpg"}, "photo_1.jpg"},
      {"photo.jpg", {"photo.jpg", "photo_1.jpg"}, "photo_2.jpg"},
      {"a.tar.gz", {"a.tar.gz"}, "a.tar_1.gz"},
      {".rc", {".rc"}, ".rc_1"},
      {"README", {"README"}, "README_1"},
      {"photo.", {"photo."}, "photo_1."},
      {".hidden.jpg", {".hidden.jpg"}, ".hidden_1.jpg"},
      {"IMG_1.JPG", {"IMG_1.JPG", "IMG_1_1.JPG"}, "IMG_1_2.JPG"},
      {"free.jpg", {}, "free.jpg"},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.source_name);
    // Fresh folders for each case instead of src_ and dst_, since files left by one case would
    // take names in the next.
    TempDir from, to;
    write_text(from / c.source_name, "moved");
    for (const std::string& name : c.taken) write_text(to / name, "already there " + name);

    const MoveFilesResult result = move_files({(from / c.source_name).string()}, to.path().string());

    ASSERT_TRUE(result.success);
    EXPECT_FALSE(result.error);
    ASSERT_EQ(result.moved.size(), 1u);
    EXPECT_EQ(result.moved[0].source, (from / c.source_name).string());
    EXPECT_EQ(result.moved[0].destination, (to / c.chosen).string());
    EXPECT_EQ(read_text(to / c.chosen), "moved");
    EXPECT_FALSE(fs::exists(from / c.source_name));
    // The text of a taken file contains its own name, so both overwriting and swapping would be
    // noticed.
    for (const std::string& name : c.taken) EXPECT_EQ(read_text(to / name), "already there " + name);
  }
}

TEST_F(MoveFilesTest, DestinationThatIsNoFolderMovesNothing) {
  write_text(src_ / "a.jpg", "a");
  write_text(dst_ / "file.txt", "f");
  // A missing path, a plain file and an empty string. This check concerns the call as a whole, so
  // the message names the destination and no source is touched.
  for (const std::string& destination :
       {(dst_ / "missing").string(), (dst_ / "file.txt").string(), std::string()}) {
    const MoveFilesResult result = move_files({(src_ / "a.jpg").string()}, destination);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.moved.empty());
    EXPECT_EQ(result.error, "Destination is not a directory: " + destination);
    EXPECT_TRUE(fs::exists(src_ / "a.jpg"));
  }
}

TEST_F(MoveFilesTest, DestinationLinkToAFolderIsFollowed) {
  fs::create_directory(dst_ / "real");
  fs::create_directory_symlink(dst_ / "real", dst_ / "link");
  write_text(src_ / "a.jpg", "a");
  const MoveFilesResult result = move_files({(src_ / "a.jpg").string()}, (dst_ / "link").string() + "/");
  ASSERT_TRUE(result.success);
  // The returned path is built from the destination as the caller wrote it: the link is not
  // replaced by its target, and the trailing slash is not doubled.
  EXPECT_EQ(result.moved[0].destination, (dst_ / "link").string() + "/a.jpg");
  EXPECT_EQ(read_text(dst_ / "real/a.jpg"), "a");
}

TEST_F(MoveFilesTest, EmptyListSucceedsWithNothingMoved) {
  const MoveFilesResult result = move_files({}, dst_.path().string());
  // An empty list counts as success, unlike a list whose sources all fail, although nothing is
  // moved in either case.
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.moved.empty());
  EXPECT_FALSE(result.error);
}

TEST_F(MoveFilesTest, OneMissingSourceAmongThreeIsReportedAndTheOthersMove) {
  write_text(src_ / "a.jpg", "a");
  write_text(src_ / "c.jpg", "c");
  const std::string missing = (src_ / "b.jpg").string();
  const MoveFilesResult result =
      move_files({(src_ / "a.jpg").string(), missing, (src_ / "c.jpg").string()}, dst_.path().string());
  // One moved file is enough for success, so a caller has to look at error as well to learn of the
  // sources left behind. The moved entries keep the order of the sources.
  EXPECT_TRUE(result.success);
  ASSERT_EQ(result.moved.size(), 2u);
  EXPECT_EQ(result.moved[0].destination, (dst_ / "a.jpg").string());
  EXPECT_EQ(result.moved[1].destination, (dst_ / "c.jpg").string());
  EXPECT_EQ(result.error, "Failed to move " + missing + ": No such file or directory (os error 2)");
}

TEST_F(MoveFilesTest, AllSourcesFailingJoinsTheirMessages) {
  const std::string a = (src_ / "a.jpg").string(), b = (src_ / "b.jpg").string();
  // "/" and "x/.." end in no file name that could be used in the destination, so they are refused
  // as invalid paths. The messages are joined with "; " in the order of the sources.
  const MoveFilesResult result = move_files({a, "/", b, "x/.."}, dst_.path().string());
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.moved.empty());
  EXPECT_EQ(result.error, "Failed to move " + a + ": No such file or directory (os error 2); " +
                              "Invalid source path: /; Failed to move " + b +
                              ": No such file or directory (os error 2); Invalid source path: x/..");
}

TEST_F(MoveFilesTest, SourceNameIgnoresDotAndRepeatedSlashes) {
  write_text(src_ / "b.jpg", "b");
  const std::string source = src_.path().string() + "//./b.jpg";
  const MoveFilesResult result = move_files({source}, dst_.path().string());
  ASSERT_TRUE(result.success);
  // The source comes back exactly as passed, extra slashes included, so a caller can match it with
  // its own list; the destination gets the bare file name.
  EXPECT_EQ(result.moved[0].source, source);
  EXPECT_EQ(result.moved[0].destination, (dst_ / "b.jpg").string());
}

TEST_F(MoveFilesTest, FileMovedOntoItsOwnFolderGetsTheFirstFreeName) {
  write_text(src_ / "photo.jpg", "p");
  const MoveFilesResult result = move_files({(src_ / "photo.jpg").string()}, src_.path().string());
  ASSERT_TRUE(result.success);
  // The file itself occupies photo.jpg in that folder, so its own name counts as taken and the
  // move amounts to a rename.
  EXPECT_EQ(result.moved[0].destination, (src_ / "photo_1.jpg").string());
  EXPECT_EQ(read_text(src_ / "photo_1.jpg"), "p");
  EXPECT_FALSE(fs::exists(src_ / "photo.jpg"));
}

TEST_F(MoveFilesTest, TwoSourcesWithOneNameKeepBoth) {
  fs::create_directories(src_ / "x");
  fs::create_directories(src_ / "y");
  write_text(src_ / "x/photo.jpg", "x");
  write_text(src_ / "y/photo.jpg", "y");
  const MoveFilesResult result =
      move_files({(src_ / "x/photo.jpg").string(), (src_ / "y/photo.jpg").string()}, dst_.path().string());
  ASSERT_TRUE(result.success);
  // The first move puts photo.jpg into the destination, and the second must see it there. Choosing
  // the names for both before moving either would make them collide.
  ASSERT_EQ(result.moved.size(), 2u);
  EXPECT_EQ(read_text(dst_ / "photo.jpg"), "x");
  EXPECT_EQ(read_text(dst_ / "photo_1.jpg"), "y");
}

TEST_F(MoveFilesTest, FolderSourceMovesWithItsContentWithinOneVolume) {
  fs::create_directories(src_ / "album/inner");
  write_text(src_ / "album/inner/a.jpg", "a");
  const MoveFilesResult result = move_files({(src_ / "album").string()}, dst_.path().string());
  ASSERT_TRUE(result.success);
  // Within one volume a folder moves whole; CrossVolumeTest shows that it is refused between
  // volumes.
  EXPECT_EQ(read_text(dst_ / "album/inner/a.jpg"), "a");
}

TEST_F(MoveFilesTest, NameTakenJustBeforeTheRenameIsNeverReplaced) {
  write_text(src_ / "photo.jpg", "moved");
  int calls = 0;
  set_before_move_hook_for_tests([&](const std::string& destination) {
    // The rival file appears at the first name tried, after that name was found free. The move
    // must then fail without replacing it and go on to photo_1.jpg. Doing this on each call would
    // take the next names as well.
    if (calls++ == 0) write_text(destination, "appeared meanwhile");
  });
  const MoveFilesResult result = move_files({(src_ / "photo.jpg").string()}, dst_.path().string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.moved[0].destination, (dst_ / "photo_1.jpg").string());
  EXPECT_EQ(read_text(dst_ / "photo.jpg"), "appeared meanwhile");
  EXPECT_EQ(read_text(dst_ / "photo_1.jpg"), "moved");
}

// A folder on another volume than the build tree: the shared-memory file system, when present.
std::optional<fs::path> other_volume_dir(const fs::path& here) {
  struct stat a, b;
  // Different device numbers mean different file systems. The order matters: a and b are compared
  // only after both stat calls have filled them.
  if (::stat("/dev/shm", &a) != 0 || ::stat(here.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    return std::nullopt;
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal. The caller has to remove the folder.
  char tmpl[] = "/dev/shm/yarvo-test-XXXXXX";
  if (!::mkdtemp(tmpl)) return std::nullopt;
  return fs::path(tmpl);
}

// The sources lie in other_ and the destination is dst_, on a different device. rename fails
// between file systems, so these tests reach the path that copies and then deletes.
class CrossVolumeTest : public MoveFilesTest {
 protected:
  void SetUp() override {
    other_ = other_volume_dir(dst_.path());
    if (!other_) GTEST_SKIP() << "no second volume";
  }
  void TearDown() override {
    // This override hides the base version, so the hook has to be cleared by an explicit call.
    MoveFilesTest::TearDown();
    // TearDown also runs after a skip in SetUp, when other_ is empty.
    if (other_) fs::remove_all(*other_);
  }
  std::optional<fs::path> other_;
};

TEST_F(CrossVolumeTest, FileIsCopiedWithItsBitsAndTimesThenRemoved) {
  const fs::path source = *other_ / "photo.jpg";
  write_text(source, "picture bytes");
  ::chmod(source.c_str(), 0640);
  // The first entry is the access time, the second the modification time. The odd nanoseconds
  // reveal a copy that keeps whole seconds only.
  const struct timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
  ::utimensat(AT_FDCWD, source.c_str(), times, 0);
  write_text(dst_ / "photo.jpg", "taken");

  const MoveFilesResult result = move_files({source.string()}, dst_.path().string());

  ASSERT_TRUE(result.success) << result.error.value_or("");
  ASSERT_EQ(result.moved.size(), 1u);
  EXPECT_EQ(result.moved[0].destination, (dst_ / "photo_1.jpg").string());
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read_text(dst_ / "photo_1.jpg"), "picture bytes");
  EXPECT_EQ(read_text(dst_ / "photo.jpg"), "taken");
  struct stat st;
  ASSERT_EQ(::stat((dst_ / "photo_1.jpg").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. Mode 0640 differs from the 0644
  // that a new file gets under the common umask of 022, so the bits must really have been carried
  // over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(CrossVolumeTest, CopyNeverReplacesAFileThatAppearedMeanwhile) {
  const fs::path source = *other_ / "photo.jpg";
  write_text(source, "moved");
  int calls = 0;
  set_before_move_hook_for_tests([&](const std::string& destination) {
    // The same race as for the rename, now on the copying path: opening the destination with plain
    // create and truncate would wipe the rival file.
    if (calls++ == 0) write_text(destination, "appeared meanwhile");
  });
  const MoveFilesResult result = move_files({source.string()}, dst_.path().string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.moved[0].destination, (dst_ / "photo_1.jpg").string());
  EXPECT_EQ(read_text(dst_ / "photo.jpg"), "appeared meanwhile");
  EXPECT_EQ(read_text(dst_ / "photo_1.jpg"), "moved");
}

TEST_F(CrossVolumeTest, FolderSourceIsRefusedAndStays) {
  fs::create_directories(*other_ / "album");
  const std::string source = (*other_ / "album").string();
  const MoveFilesResult result = move_files({source}, dst_.path().string());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Failed to move " + source + ": the source is not a regular file");
  EXPECT_TRUE(fs::is_directory(source));
  // The refusal comes before anything is created, so no partial folder appears in the destination.
  EXPECT_FALSE(fs::exists(dst_ / "album"));
}

}  // namespace
}  // namespace yarvo

// The shared file-system toolkit: whole-file reads, the temporary file beside a target, atomic
// replacement and numbered names.
#include "base/file_system.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace yarvo;

namespace {

// Tests the toolkit by the error numbers it returns, 0 for success, and by the names left in a
// temporary folder afterwards. The temporary-file tests check that a name made by TempBeside fits
// the target's folder and is recognised by is_temp_name_beside, and that replacing a file leaves
// no such name behind. The name and path functions are compared as text, with no files made for
// them.
TEST(FileSystem, WholeFileReadAnswersByKindOfFile) {
  test::TempDir dir;
  test::write_text(dir / "f.txt", "abc");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    FileKinds kinds;
    int error;
  };
  // The last path has a zero byte after "f.txt". Passed on as a C string it would end there and
  // open the existing file, so it must be refused with EINVAL.
  const Case cases[] = {
      {(dir / "f.txt").string(), FileKinds::RegularOnly, 0},
      {(dir / "f.txt").string(), FileKinds::Any, 0},
      {dir.path().string(), FileKinds::Any, EISDIR},
      {dir.path().string(), FileKinds::RegularOnly, EISDIR},
      {(dir / "none").string(), FileKinds::Any, ENOENT},
      {(dir / "pipe").string(), FileKinds::RegularOnly, kNotRegularFile},  // never blocks
      {(dir / "f.txt").string() + std::string("\0x", 2), FileKinds::Any, EINVAL},
  };
  for (const Case& c : cases) {
    // Old text in the buffer shows that a failed read clears it.
    std::string text = "stale";
    EXPECT_EQ(read_whole_file(c.path, text, c.kinds), c.error) << c.path;
    EXPECT_EQ(text, c.error == 0 ? "abc" : "") << c.path;
  }
}

TEST(FileSystem, TemporaryNameFitsBesideTheLongestName) {
  test::TempDir dir;
  // NAME_MAX is the longest name the system takes, so at that length a temporary name cannot
  // simply add characters to the target's.
  const std::string cases[] = {std::string(NAME_MAX, 'a'), std::string(NAME_MAX - 4, 'b') + ".jpg",
                               "c." + std::string(NAME_MAX - 2, 'x'), "short.png", "a.jpg", "ab", "z"};
  for (const std::string& name : cases) {
    // Each round's object is destroyed at the end of the round, which is why the folder is empty
    // after the loops.
    TempBeside temp;
    ASSERT_EQ(temp.create((dir / name).string(), 0600), 0) << name.size();
    const std::string temp_name = fs::path(temp.path()).filename().string();
    EXPECT_LE(temp_name.size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_LE(temp_name.size(), name.size()) << "never longer than the target's own name";
    EXPECT_NE(temp_name, name);  // a one-character name draws its own name one time in 36
    if (name.size() > 1) {
      EXPECT_EQ(temp_name[0], '.');
    }
    if (name == "short.png") {
      EXPECT_TRUE(temp_name.ends_with(".png")) << temp_name;
    }
    // Beside a name of one or two characters the temporary name is bare random characters.
    EXPECT_EQ(is_temp_name_beside((dir / name).string(), temp_name), name.size() > 2) << temp_name;
  }
  // "short.png" has room for "." + "~" + three random characters + ".png".
  for (const char* other : {"short.png", ".~abc.jpg", ".~ab.png", ".~ABC.png", ".~abcd.png", "~abc.png",
                            ".x~abc.png", ".short.yarvo-abc123de.png"})
    EXPECT_FALSE(is_temp_name_beside((dir / "short.png").string(), other)) << other;
  // The length matches the target's: 1 + 1 + 3 + 4 = 9 characters, as in "short.png".
  EXPECT_TRUE(is_temp_name_beside((dir / "short.png").string(), ".~a1c.png"));
  // A 12-character name has room for more: the dot, the first two letters of the name, "~" and
  // eight random characters, again 12 in all.
  EXPECT_TRUE(is_temp_name_beside((dir / "yarvo-viewer").string(), ".ya~abc123de"));
  EXPECT_TRUE(yarvo::test::folder_names(dir.path()).empty()) << "a temporary file not placed removes itself";
}

TEST(FileSystem, AtomicReplaceKeepsBitsAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path file = dir / "store.json";
  test::write_text(file, "old");
  ::chmod(file.c_str(), 0640);
  // The mode is set before this call, so the check below shows that the bits carry over to the new
  // content.
  ASSERT_EQ(replace_file_content(file.string(), "new"), 0);
  EXPECT_EQ(test::read_text(file), "new");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(yarvo::test::folder_names(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(FileSystem, AtomicReplaceIntoAMissingFolderFailsCleanly) {
  test::TempDir dir;
  // With no parent folder there is nowhere to put a file, and the call must not create the folder
  // itself.
  EXPECT_EQ(replace_file_content((dir / "no" / "f").string(), "x"), ENOENT);
  EXPECT_TRUE(yarvo::test::folder_names(dir.path()).empty());
}

TEST(FileSystem, NumberedNames) {
  // The number goes before the last dot, so "a.b.c" becomes "a.b_3.c". A dot at the very start
  // does not begin an extension, so ".hidden" gets the number at its end.
  const std::pair<std::string, std::string> names[] = {
      {"a.jpg", "a_3.jpg"}, {"a", "a_3"}, {".hidden", ".hidden_3"}, {"a.", "a_3."}, {"a.b.c", "a.b_3.c"}};
  for (const auto& [name, numbered] : names) EXPECT_EQ(numbered_name(name, 3), numbered) << name;
  // Only the last component is looked at: the dot in the folder "x.y" must not draw the number
  // into the folder's name.
  EXPECT_EQ(numbered_path("/x.y/IMG", 2), "/x.y/IMG_2");
  EXPECT_EQ(numbered_path("/a/IMG.jpg", 1), "/a/IMG_1.jpg");
}

}  // namespace

// A path handed on the command line may be relative to the folder the program was started in:
// the page has it made absolute before any scoped operation sees it.
TEST(ResolvePath, RelativePathsJoinTheWorkingFolderAndComeOutNormal) {
  // The expected paths are built from the folder the test runs in. That must not be the root,
  // where adding "/big" would give "//big".
  const std::string here = std::filesystem::current_path().string();
  const std::string parent = std::filesystem::current_path().parent_path().string();
  const struct {
    std::string in, out;
  } cases[] = {
      {"big/b00.jpg", here + "/big/b00.jpg"},
      {"./big/../big/b00.jpg", here + "/big/b00.jpg"},
      {"big/", here + "/big"},
      {".", here},
      {"..", parent},
      {"/a//b/./c/../d.jpg", "/a/b/d.jpg"},
      {"/", "/"},
      {"/..", "/"},
      {"dir with space/ü.jpg", here + "/dir with space/ü.jpg"},
  };
  // A trailing slash is dropped except for the root itself, and ".." at the root stays there.
  for (const auto& c : cases) EXPECT_EQ(resolve_against_working_folder(c.in), c.out) << c.in;
}

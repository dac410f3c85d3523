/*
 * Checks the bookmark store from its base64 values and JSON text up to saving, removing and
 * restoring folders. The fixture gives each test a temporary home, a debug log inside it and a
 * real folder to bookmark. Tests then either save through the API or write a store file by hand,
 * and compare the file, the list of opened paths and the exact log lines. Since the bookmark state
 * lives in the process, a reset stands in for a new run of the program.
 */
#include "files/bookmarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/debug_log.h"
#include "files/base64.h"
#include "platform/folder_bookmarks.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::test::read_text;
using yarvo::test::write_text;

namespace yarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Padding is optional and skipped wherever it stands, but a character outside the standard
// alphabet refuses the whole text, including spaces, line breaks and the URL variants "-" and "_".
// "QQQ" carries 18 bits, which give 0x41 and 0x04 with two bits left over. The fifth character of
// "QUJDR" brings only six bits, too few for a byte, and is dropped.
TEST(Base64Test, DecodesLeniently) {
  const std::pair<std::string, std::optional<Bytes>> cases[] = {
      {"QQ==", Bytes{0x41}},        {"QQ", Bytes{0x41}},
      {"QUI=", Bytes{0x41, 0x42}},  {"QQ=Q", Bytes{0x41, 0x04}},  // "=" anywhere: as QQQ
      {"QQQ", Bytes{0x41, 0x04}},   {"QUJDR", bytes_of("ABC")},  // a lone last character
      {"QUJD", bytes_of("ABC")},    {"", Bytes{}},
      {"====", Bytes{}},            {"Q-==", std::nullopt},
      {"QU I=", std::nullopt},      {"QUI\n", std::nullopt},
      {"QU_=", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::optional<Bytes> decoded = base64_decode(text);
    if (!expected) {
      EXPECT_FALSE(decoded);
    } else {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, *expected);
    }
  }
}

// The last row reaches "/" in the alphabet: ff fe fd splits into 63, 63, 59 and 61, written
// "//79". Each result must also decode back to its input.
TEST(Base64Test, EncodesWithPadding) {
  const std::pair<Bytes, std::string> cases[] = {
      {{0x41}, "QQ=="}, {{0x41, 0x42}, "QUI="}, {bytes_of("ABC"), "QUJD"}, {{}, ""},
      {{0xff, 0xfe, 0xfd, 0x00}, "//79AA=="},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(base64_encode(input), expected);
    EXPECT_EQ(base64_decode(expected), input);
  }
}

// Quote, backslash and line break are escaped, while "/" and "é" stay as they are. An empty map is
// written without any line break, unlike a filled one.
TEST(BookmarkStoreTest, TextEscapesOnlyWhatJsonRequires) {
  const BookmarkMap map = {{"/a\"b\\c\nd/é", {0x41}}, {"/z", {0x41, 0x42}}};
  EXPECT_EQ(bookmarks_store_text(map),
            "{\n  \"/a\\\"b\\\\c\\nd/é\": \"QQ==\",\n  \"/z\": \"QUI=\"\n}");
  EXPECT_EQ(bookmarks_store_text({}), "{}");
}

// Sets up a home with a folder to bookmark but no store, so a test starts from a missing file
// unless it writes one. The state is reset on both sides of a test, so that nothing loaded earlier
// leaks in or out.
class BookmarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_bookmarks_for_tests();
    log_ = home_.root() / "debug.log";
    set_debug_log_path_for_tests(log_.string());
    store_ = home_.data() / "com.yarvo.viewer/bookmarks.json";
    folder_ = home_.root() / "Pictures";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    set_debug_log_path_for_tests("");
    reset_bookmarks_for_tests();
  }
  // Creates the store's folder first, because SetUp does not.
  void write_store(const std::string& text) {
    fs::create_directories(store_.parent_path());
    write_text(store_, text);
  }
  // Builds one line exactly as the store writes it, without the comma. The key is not escaped, so
  // it must not contain quotes, backslashes or control characters.
  static std::string entry(const std::string& key, const Bytes& data) {
    return "  \"" + key + "\": \"" + base64_encode(data) + "\"";
  }
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
  // one; on failure the test goes on with empty bytes.
  static Bytes bookmark_of(const fs::path& p) {
    std::optional<Bytes> data = platform::create_bookmark(p.string());
    EXPECT_TRUE(data);
    return data.value_or(Bytes{});
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempHome home_;
  fs::path log_, store_, folder_;
};

TEST_F(BookmarksTest, StorePathFollowsTheDataHome) {
  EXPECT_EQ(get_bookmarks_path(), store_.string());
}

// Comparing the file with a second bookmark of the same folder relies on an unchanged folder
// giving the same bytes each time.
TEST_F(BookmarksTest, FirstSaveCreatesTheStoreWithOneEntryOnThreeLines) {
  const std::string path = folder_.string();
  const OperationResult result = save_bookmark(path);
  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(read_text(store_), "{\n" + entry(path, bookmark_of(folder_)) + "\n}");
  EXPECT_TRUE(has_bookmark(path));
  // Keys are matched as text, so the same folder with a trailing slash is another key.
  EXPECT_FALSE(has_bookmark(path + "/"));
  EXPECT_TRUE(get_bookmarked_paths().empty());  // saving opens nothing
}

TEST_F(BookmarksTest, RemovingTheLastEntryLeavesAnEmptyObject) {
  ASSERT_TRUE(save_bookmark(folder_.string()).success);
  EXPECT_TRUE(remove_bookmark(folder_.string()).success);
  EXPECT_EQ(read_text(store_), "{}");
  EXPECT_FALSE(has_bookmark(folder_.string()));
  // Removing a path that was never saved counts as success and leaves the store as it was.
  EXPECT_TRUE(remove_bookmark("/never/saved").success);
  EXPECT_EQ(read_text(store_), "{}");
}

TEST_F(BookmarksTest, FolderThatCannotBeExaminedGetsNoBookmark) {
  const OperationResult result = save_bookmark((folder_ / "missing").string());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Failed to create bookmark");
  // A failed first save must not leave even an empty store behind.
  EXPECT_FALSE(fs::exists(store_));
}

TEST_F(BookmarksTest, StoreIsReplacedWholeNeverRewrittenInPlace) {
  ASSERT_TRUE(save_bookmark(folder_.string()).success);
  const std::string before = read_text(store_);
  // The hard link keeps the old file reachable. Writing in place would change the text seen
  // through both names; replacing the file leaves the old text under this one.
  fs::create_hard_link(store_, home_.root() / "old-store");
  fs::create_directory(home_.root() / "Other");
  ASSERT_TRUE(save_bookmark((home_.root() / "Other").string()).success);
  EXPECT_EQ(read_text(home_.root() / "old-store"), before);
  EXPECT_NE(read_text(store_), before);
  // Exactly one entry in the folder means no temporary file was left beside the store.
  EXPECT_EQ(std::distance(fs::directory_iterator(store_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(BookmarksTest, EntryFromAnEarlierRunIsFoundAfterTheLazyLoad) {
  write_store("{\n" + entry(folder_.string(), bookmark_of(folder_)) + "\n}");
  EXPECT_TRUE(has_bookmark(folder_.string()));
  EXPECT_TRUE(get_bookmarked_paths().empty());  // nothing opened before restore_bookmarks
}

// One fault anywhere empties the whole store, even where a good entry comes first: an array at the
// top, a number as value, a missing brace, text after the end, a byte that is not UTF-8, or an
// empty file. None of these makes the restore fail.
TEST_F(BookmarksTest, BrokenStoresReadAsEmpty) {
  const std::string key = folder_.string();
  const std::string value = base64_encode(bookmark_of(folder_));
  const std::string stores[] = {
      "[\"" + key + "\"]",
      "{\"" + key + "\": \"" + value + "\", \"/b\": 1}",
      "{\"" + key + "\": \"" + value + "\"",
      "{\"" + key + "\": \"" + value + "\"} x",
      "{\"" + key + "\": \"" + value + "\xff\"}",
      "",
  };
  for (const std::string& text : stores) {
    SCOPED_TRACE(text);
    // Without the reset, the store loaded in the previous round would be used and the new text
    // never read.
    reset_bookmarks_for_tests();
    write_store(text);
    // Each round needs a fresh log, since the line is looked up by its position.
    fs::remove(log_);
    EXPECT_FALSE(has_bookmark(key));
    EXPECT_TRUE(restore_bookmarks().success);
    EXPECT_EQ(log_lines().at(1), "[Yarvo] Found 0 bookmarks to restore");
  }
}

// Here the JSON is sound and only single values are bad, so the good entry survives. The escaped
// line break becomes a real one after parsing, which base64 refuses.
TEST_F(BookmarksTest, UndecodableValueDropsThatEntryOnly) {
  const std::string good = base64_encode(bookmark_of(folder_));
  write_store("{\"/blank\": \"QQ ==\", \"/newline\": \"QQ\\n==\", \"" + folder_.string() + "\": \"" +
              good + "\"}");
  EXPECT_FALSE(has_bookmark("/blank"));
  EXPECT_FALSE(has_bookmark("/newline"));
  EXPECT_TRUE(has_bookmark(folder_.string()));
}

TEST_F(BookmarksTest, RestoringAnEmptyStoreWritesThreeLines) {
  const OperationResult result = restore_bookmarks();
  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "[Yarvo] restore_bookmarks called",
                             "[Yarvo] Found 0 bookmarks to restore",
                             "[Yarvo] restore_bookmarks completed: 0 restored, 0 errors",
                         }));
}

TEST_F(BookmarksTest, OneEntryResolvesAndOneDoesNot) {
  const fs::path gone = home_.root() / "Gone";
  fs::create_directory(gone);
  // Taken while the folder still exists, so the entry is a well-formed bookmark whose target has
  // since gone.
  const Bytes gone_data = bookmark_of(gone);
  fs::remove(gone);
  const Bytes data = bookmark_of(folder_);
  // Keys in the order the map keeps them.
  write_store("{\n" + entry(gone.string(), gone_data) + ",\n" + entry(folder_.string(), data) + "\n}");

  const OperationResult result = restore_bookmarks();

  // One restored entry is enough for success, yet error still carries the failure of the other.
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.error, "Failed to resolve bookmark: " + gone.string());
  EXPECT_EQ(get_bookmarked_paths(), std::vector<std::string>{folder_.string()});
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "[Yarvo] restore_bookmarks called",
                "[Yarvo] Found 2 bookmarks to restore",
                "[Yarvo] Trying to restore: " + gone.string() + " (data len: " +
                    std::to_string(gone_data.size()) + ")",
                "[Yarvo] ERROR: Failed to resolve bookmark: " + gone.string(),
                "[Yarvo] Trying to restore: " + folder_.string() + " (data len: " +
                    std::to_string(data.size()) + ")",
                "[Yarvo] SUCCESS: Restored bookmark access: " + folder_.string() + " -> " +
                    folder_.string() + " (stale: false)",
                "[Yarvo] restore_bookmarks completed: 1 restored, 1 errors",
            }));
}

// "QUJD" decodes to the bytes of "ABC", so both entries load and fail only when resolved. With
// errors and nothing restored the result is a failure, unlike the restore of an empty store; the
// messages are joined in key order.
TEST_F(BookmarksTest, NothingRestoredAnswersFailureWithEveryMessage) {
  write_store("{\"/a\": \"QUJD\", \"/b\": \"QUJD\"}");
  const OperationResult result = restore_bookmarks();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Failed to resolve bookmark: /a, Failed to resolve bookmark: /b");
  EXPECT_TRUE(has_bookmark("/a"));  // a failed entry stays stored
}

TEST_F(BookmarksTest, ResolvedPathComesBeforeItsStoredKeyOnce) {
  const std::string stored = "/elsewhere/Pictures";
  write_store("{\n" + entry(stored, bookmark_of(folder_)) + "\n}");
  const std::string resolved = folder_.string();

  ASSERT_TRUE(restore_bookmarks().success);
  // The resolved path and the key differ, so both are listed; where they are equal, only one
  // element appears.
  EXPECT_EQ(get_bookmarked_paths(), (std::vector<std::string>{resolved, stored}));
  ASSERT_TRUE(restore_bookmarks().success);
  // A second restore adds the resolved path again, but not the stored key.
  EXPECT_EQ(get_bookmarked_paths(), (std::vector<std::string>{resolved, stored, resolved}));

  ASSERT_TRUE(remove_bookmark(resolved).success);  // the first equal element only
  EXPECT_EQ(get_bookmarked_paths(), (std::vector<std::string>{stored, resolved}));
}

// The bookmark still resolves by its path, but the folder found there is a different one, which is
// what stale reports.
TEST_F(BookmarksTest, FolderReplacedAtItsPathIsRestoredAsStale) {
  ASSERT_TRUE(save_bookmark(folder_.string()).success);
  fs::rename(folder_, home_.root() / "Moved");  // still alive, so its inode is not reused
  fs::create_directory(folder_);
  // Drops what is in memory, so that the restore works from the store file.
  reset_bookmarks_for_tests();  // a later run

  ASSERT_TRUE(restore_bookmarks().success);
  // Index 3 follows the "called", "Found" and "Trying" lines.
  EXPECT_EQ(log_lines().at(3), "[Yarvo] SUCCESS: Restored bookmark access: " + folder_.string() +
                                   " -> " + folder_.string() + " (stale: true)");
}

}  // namespace
}  // namespace yarvo

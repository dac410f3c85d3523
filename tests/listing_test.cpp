// Folder listing, whole-file reads, sizes, the hidden flag and existence tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/records_json.h"
#include "files/listing.h"
#include "shell/dispatch.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

// Works on its own copy and orders by name, since a directory yields its entries in no fixed order
// and the JSON below is compared as one string.
std::vector<DirEntryInfo> sorted(std::vector<DirEntryInfo> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  return entries;
}

TEST(ReadDirectory, ListsEveryEntryWithTheTypeOfTheEntryItself) {
  test::TempDir dir;
  test::write_text(dir / "file.jpg", "x");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "file.jpg", dir / "link-to-file");
  fs::create_symlink(dir / "sub", dir / "link-to-dir");
  fs::create_symlink(dir / "gone", dir / "dangling");
  test::write_text(dir / ".dot", "");
  // A FIFO is neither a regular file nor a folder, so both flags must be false, as they are for
  // the links.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // The byte 0xFF cannot occur in valid UTF-8. The JSON expected below carries U+FFFD (EF BF BD)
  // in its place, so the output stays valid text.
  test::write_text(dir / "bad\xff" "name.png", "");

  const DirListing listing = read_directory(dir.path().string());
  ASSERT_FALSE(listing.error);
  // Links report neither flag, even when their target is a file or a folder, and a dangling link
  // is still listed because its target is not consulted.
  EXPECT_EQ(to_json(sorted(listing.entries)),
            R"([{"name":".dot","isFile":true,"isDirectory":false},)"
            R"({"name":"bad)" "\xEF\xBF\xBD" R"(name.png","isFile":true,"isDirectory":false},)"
            R"({"name":"dangling","isFile":false,"isDirectory":false},)"
            R"({"name":"file.jpg","isFile":true,"isDirectory":false},)"
            R"({"name":"link-to-dir","isFile":false,"isDirectory":false},)"
            R"({"name":"link-to-file","isFile":false,"isDirectory":false},)"
            R"({"name":"pipe","isFile":false,"isDirectory":false},)"
            R"({"name":"sub","isFile":false,"isDirectory":true}])");
}

TEST(ReadDirectory, FollowsALinkToAFolderAndFailsWithTheSystemErrorText) {
  test::TempDir dir;
  fs::create_directory(dir / "real");
  test::write_text(dir / "real" / "inside.png", "");
  fs::create_symlink(dir / "real", dir / "link");
  test::write_text(dir / "plain.txt", "");
  fs::create_directory(dir / "empty");

  // A link given as the path itself is resolved, unlike a link met inside a listing. One entry
  // needs no sorting.
  const DirListing through_link = read_directory((dir / "link").string());
  ASSERT_FALSE(through_link.error);
  EXPECT_EQ(to_json(through_link.entries), R"([{"name":"inside.png","isFile":true,"isDirectory":false}])");

  // An empty folder is a success: no entries and no error, so callers must look at the error to
  // tell it from a failure.
  const DirListing empty = read_directory((dir / "empty").string());
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(empty.entries.empty());

  struct Case {
    std::string path, error;
  };
  // The last path needs its explicit length of 7. Built from the literal alone it would end at the
  // NUL and become "/tmp", an existing folder.
  const std::vector<Case> failures = {
      {(dir / "missing").string(), "No such file or directory (os error 2)"},
      {(dir / "plain.txt").string(), "Not a directory (os error 20)"},
      {std::string("/tmp\0/x", 7), "file name contained an unexpected NUL byte"},
  };
  // An unset error does not equal the expected text, so an unexpected success fails here too.
  for (const Case& c : failures) EXPECT_EQ(read_directory(c.path).error, c.error) << c.path;
}

TEST(ReadFileBytes, AnswersTheWholeFileOrTheSystemErrorText) {
  test::TempDir dir;
  std::vector<unsigned char> content(200000);
  // Bytes step by 7 modulo 256, so index 37 holds 259 - 256 = 3. The length check within the
  // vector comparison catches a read that stops early.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 7);
  test::write_bytes(dir / "big.bin", content);
  test::write_bytes(dir / "empty.bin", {});
  fs::create_symlink(dir / "big.bin", dir / "link");

  EXPECT_EQ(read_file_bytes((dir / "big.bin").string()).bytes, content);
  EXPECT_EQ(read_file_bytes((dir / "link").string()).bytes, content);
  const FileContent empty = read_file_bytes((dir / "empty.bin").string());
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(empty.bytes.empty());

  EXPECT_EQ(read_file_bytes(dir.path().string()).error, "Is a directory (os error 21)");
  // A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end. Both must be
  // refused by file type, or this test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_file_bytes((dir / "pipe").string()).error, "the source is not a regular file");
  EXPECT_EQ(read_file_bytes("/dev/zero").error, "the source is not a regular file");
  EXPECT_EQ(read_file_bytes((dir / "none").string()).error, "No such file or directory (os error 2)");
}

TEST(ReadFileBytes, IsAnsweredAsRawBytes) {
  test::TempDir dir;
  std::vector<unsigned char> content;
  // The counter is an int because an unsigned char wraps from 255 to 0 and would never end the
  // loop. Having all 256 values reveals any detour through text.
  for (int i = 0; i < 256; ++i) content.push_back(static_cast<unsigned char>(i));
  test::write_bytes(dir / "all.bin", content);
  CommandRequest request;
  request.name = "read_file_bytes";
  request.args = {{"path", (dir / "all.bin").string()}};
  CommandAnswer answer;
  // Both assertions stop the test early: std::get throws when the variant holds another
  // alternative.
  ASSERT_TRUE(dispatch_command(request, answer));
  ASSERT_TRUE(std::holds_alternative<BytesAnswer>(answer));
  EXPECT_EQ(std::get<BytesAnswer>(answer).bytes, content);
}

TEST(GetFileSizes, ReportsEachReachablePathOnceInInputOrder) {
  test::TempDir dir;
  test::write_text(dir / "a.jpg", "12345");
  test::write_text(dir / "b.jpg", "");
  fs::create_symlink(dir / "a.jpg", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::string a = (dir / "a.jpg").string();
  const std::string b = (dir / "b.jpg").string();
  const std::string link = (dir / "link").string();

  // The second a is dropped and the first keeps its place. The link is reported under its own path
  // with its target's 5 bytes, while the missing, dangling and NUL-bearing paths are left out
  // without an error.
  const auto sizes = get_file_sizes({b, a, (dir / "missing").string(), a, link,
                                     (dir / "dangling").string(), std::string("a\0b", 3)});
  EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::uint64_t>>{{b, 0}, {a, 5}, {link, 5}}));
}

TEST(HiddenFlag, FollowsTheFoldersHiddenListInInputOrder) {
  test::TempDir dir;
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg", "four.jpg", ".dotted"})
    test::write_text(dir / name, "");
  fs::create_directory(dir / "sub");
  // One bare name per line, relative to the folder holding the list. missing.jpg is listed but
  // never created.
  test::write_text(dir / ".hidden", "two.jpg\nfour.jpg\nsub\nmissing.jpg\n");
  const auto p = [&](const char* name) { return (dir / name).string(); };

  // Unlike the sizes above, duplicates are kept: two.jpg is asked for twice and answered twice. A
  // leading dot alone does not hide .dotted, because the list does not name it.
  EXPECT_EQ(get_hidden_paths({p("one.jpg"), p("two.jpg"), p("three.jpg"), p("four.jpg"),
                              p(".dotted"), p("missing.jpg"), p("two.jpg")}),
            (std::vector<std::string>{p("two.jpg"), p("four.jpg"), p("two.jpg")}));

  struct Case {
    std::string path;
    bool hidden;
  };
  // A trailing slash must not defeat the name lookup, whereas an embedded NUL must not be cut off,
  // or the path would match two.jpg.
  const std::vector<Case> cases = {
      {p("two.jpg"), true},
      {p("sub"), true},
      {p("sub") + "/", true},
      {p("one.jpg"), false},
      {p(".dotted"), false},
      {p("missing.jpg"), false},  // listed, but cannot be examined
      {p("two.jpg") + std::string("\0", 1), false},
      {"/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_hidden(c.path), c.hidden) << c.path;
}

TEST(FileExists, MeansReachable) {
  test::TempDir dir;
  test::write_text(dir / "f", "");
  fs::create_symlink(dir / "gone", dir / "dangling");
  fs::create_symlink(dir / "f", dir / "link");
  struct Case {
    std::string path;
    bool exists;
  };
  // Existence follows links, so the dangling one does not count. "f/inside" fails because f is no
  // folder, and the appended NUL is part of the string, so that path must not be shortened to the
  // existing f.
  const std::vector<Case> cases = {
      {dir.path().string(), true},
      {(dir / "f").string(), true},
      {(dir / "link").string(), true},
      {(dir / "dangling").string(), false},
      {(dir / "f/inside").string(), false},
      {std::string((dir / "f").string() + '\0'), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(file_exists(c.path), c.exists) << c.path;
}

}  // namespace
}  // namespace yarvo

// The file service's plain operations: whole-file read and safe write, existence, folders.
#include "host/file_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace yarvo::host;
using yarvo::Bytes;

namespace {

// Calls the file service on real files in temporary folders, where std::nullopt means success and
// a text describes a failure. Failure cases look in that text for the path or the system error
// number, and several then check that old content is intact and that no extra name is left in the
// folder. Reads, stat and the existence check follow links, while removal takes the link itself.
// The generator has a fixed seed, so each run writes the same bytes.
Bytes random_bytes(std::size_t n) {
  std::mt19937 gen(42);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

TEST(FileService, WritesAndReadsBackSeveralMegabytesExactly) {
  yarvo::test::TempDir dir;
  const std::string path = (dir / "big.bin").string();
  // 6291463 bytes is an odd size, so writing or reading in blocks of an even size has to deal with
  // a short last piece.
  const Bytes data = random_bytes(6 * 1024 * 1024 + 7);
  ASSERT_EQ(write_whole_file(path, data), std::nullopt);
  Bytes back;
  ASSERT_EQ(read_whole_file(path, back), std::nullopt);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(path_exists(path));
  EXPECT_EQ(yarvo::test::folder_names(dir.path()), std::vector<std::string>{"big.bin"});  // no temporary left
}

// A pipe, a device or a link to one is refused before anything is read (so the read neither
// blocks nor grows without end); a file above the limit is refused by its size.
TEST(FileService, ReadTakesOnlyRegularFilesUpToTheLimit) {
  yarvo::test::TempDir dir;
  // Nothing has the pipe open for writing, so an ordinary open for reading would wait without end.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  for (const std::string& path : {(dir / "pipe").string(), (dir / "zero").string(), std::string("/dev/zero")}) {
    // The buffer starts with content to show that a refused read empties it.
    Bytes out{1, 2};
    const auto error = read_whole_file(path, out);
    EXPECT_EQ(error, "Cannot read " + path + ": the source is not a regular file");
    EXPECT_TRUE(out.empty());
  }
  // A sparse file takes no room on the disk but reads as its whole length.
  const fs::path big = dir / "big";
  yarvo::test::write_text(big, "x");
  // One byte over the limit, 536870913 against 536870912, is the smallest size that must be
  // refused.
  fs::resize_file(big, kReadFileLimit + 1);
  Bytes out;
  EXPECT_EQ(read_whole_file(big.string(), out),
            "Cannot read " + big.string() + ": the file is larger than the limit of 536870912 bytes");
  EXPECT_TRUE(out.empty());
}

TEST(FileService, EmptyWriteMakesAnEmptyFile) {
  yarvo::test::TempDir dir;
  ASSERT_EQ(write_whole_file((dir / "e").string(), {}), std::nullopt);
  // Empty data still creates the file; the write is not skipped.
  EXPECT_EQ(fs::file_size(dir / "e"), 0u);
}

TEST(FileService, ReplacingKeepsPermissionBits) {
  yarvo::test::TempDir dir;
  yarvo::test::write_text(dir / "f", "old");
  // Owner-only access is narrower than the usual mode of a new file, so losing it in the
  // replacement would show, and would let others read the content.
  fs::permissions(dir / "f", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_EQ(write_whole_file((dir / "f").string(), Bytes{'n', 'e', 'w'}), std::nullopt);
  EXPECT_EQ(yarvo::test::read_text(dir / "f"), "new");
  EXPECT_EQ(fs::status(dir / "f").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileService, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  yarvo::test::TempDir dir;
  const Bytes old = random_bytes(1000);
  yarvo::test::write_bytes(dir / "f", old);
  // A file-size limit makes the write fail half way, even for root.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process. While it is ignored, the write past the limit fails with
  // error 27 (EFBIG) instead.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  // Starting from the saved values keeps the hard limit, so the soft limit can be raised again
  // afterwards.
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  auto error = write_whole_file((dir / "f").string(), random_bytes(100000));
  // Limit and signal are restored before the first ASSERT, which may return early and would
  // otherwise leave later tests with a limit of 4096 bytes.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find((dir / "f").string()), std::string::npos) << *error;
  EXPECT_NE(error->find("(os error 27)"), std::string::npos) << *error;
  EXPECT_EQ(yarvo::test::read_bytes(dir / "f"), old);
  EXPECT_EQ(yarvo::test::folder_names(dir.path()), std::vector<std::string>{"f"});
}

TEST(FileService, WriteFailuresNameThePathAndTheSystemError) {
  yarvo::test::TempDir dir;
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {(dir / "missing/f").string(), "(os error 2)"},
      {(dir / "folder").string(), "(os error 21)"},
      {(dir / "folder/").string(), "(os error 21)"},
  };
  // A missing parent gives error 2 and a folder as the target gives 21, with or without a trailing
  // slash. The message must repeat the path as it was passed in.
  for (const auto& c : cases) {
    auto error = write_whole_file(c.path, Bytes{1});
    ASSERT_TRUE(error) << c.path;
    EXPECT_NE(error->find(c.path), std::string::npos) << *error;
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
  }
  // A refused write must not leave a temporary file inside the folder it was aimed at.
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(FileService, ReadFailures) {
  yarvo::test::TempDir dir;
  Bytes out;
  auto missing = read_whole_file((dir / "none").string(), out);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("(os error 2)"), std::string::npos);
  // Linux lets a folder be opened for reading and fails only at the read, with error 21, so an
  // open that succeeds is not enough to go by.
  auto folder = read_whole_file(dir.path().string(), out);
  ASSERT_TRUE(folder);
  EXPECT_NE(folder->find("(os error 21)"), std::string::npos);
}

TEST(FileService, ExistenceFollowsLinks) {
  yarvo::test::TempDir dir;
  yarvo::test::write_text(dir / "f", "x");
  fs::create_symlink(dir / "f", dir / "good");
  fs::create_symlink(dir / "none", dir / "dangling");
  EXPECT_TRUE(path_exists((dir / "f").string()));
  EXPECT_TRUE(path_exists(dir.path().string()));
  EXPECT_TRUE(path_exists((dir / "good").string()));
  // The link itself is there, but what it points to is not, and the answer is about the target.
  EXPECT_FALSE(path_exists((dir / "dangling").string()));
  EXPECT_FALSE(path_exists((dir / "none").string()));
  // A path below a regular file counts as absent.
  EXPECT_FALSE(path_exists((dir / "f/below").string()));
  EXPECT_FALSE(path_exists(""));
}

TEST(FileService, StatGivesSizeAndModificationTimeThroughLinks) {
  yarvo::test::TempDir dir;
  yarvo::test::write_text(dir / "f", "12345");
  // UTIME_OMIT leaves the access time alone. The modification time is 1700000000 s plus 250000000
  // ns, which is 1700000000250 in milliseconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  fs::create_symlink(dir / "f", dir / "link");
  for (const char* name : {"f", "link"}) {
    FileStat info;
    ASSERT_EQ(stat_path((dir / name).string(), info), std::nullopt) << name;
    // A link's own size is the length of the path it holds, so 5 shows that the target was
    // measured.
    EXPECT_EQ(info.size, 5u);
    EXPECT_DOUBLE_EQ(info.mtime_ms, 1700000000250.0);
  }
  FileStat info;
  auto missing = stat_path((dir / "none").string(), info);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("(os error 2)"), std::string::npos);
}

TEST(FileService, FolderCreation) {
  yarvo::test::TempDir dir;
  yarvo::test::write_text(dir / "file", "x");
  struct Case {
    const char* name;
    std::string path;
    bool recursive;
    bool ok;
  } cases[] = {
      {"with_parents", (dir / "a/b/c").string(), true, true},
      {"existing_with_parents", (dir / "a/b/c").string(), true, true},
      {"trailing_slash", (dir / "t/u/").string(), true, true},
      {"single", (dir / "single").string(), false, true},
      {"existing_single", (dir / "single").string(), false, false},
      {"missing_parent_single", (dir / "x/y").string(), false, false},
      {"file_in_the_way", (dir / "file").string(), true, false},
      {"file_as_parent", (dir / "file/sub").string(), true, false},
  };
  // The order of the cases matters: the first creates a/b/c, which the second finds existing, and
  // "single" is likewise made just before the case that expects it to be refused. An existing
  // folder is a success only with `recursive`.
  for (const auto& c : cases) {
    auto error = make_folder(c.path, c.recursive);
    EXPECT_EQ(!error.has_value(), c.ok) << c.name << ": " << error.value_or("");
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(c.path)) << c.name;
    } else if (error) {
      EXPECT_NE(error->find("(os error"), std::string::npos) << *error;
    }
  }
}

TEST(FileService, Removal) {
  yarvo::test::TempDir dir;
  // This folder is reached only through links, so the file in it shows whether a removal went
  // through one.
  yarvo::test::TempDir outside;
  yarvo::test::write_text(outside / "keep", "x");
  fs::create_directories(dir / "full/sub");
  yarvo::test::write_text(dir / "full/sub/f", "x");
  fs::create_directory_symlink(outside.path(), dir / "full/link");
  fs::create_directory(dir / "empty");
  yarvo::test::write_text(dir / "f", "x");
  fs::create_symlink(outside.path(), dir / "dirlink");

  // The returned optional holds an error here, so true means the removal was refused.
  EXPECT_TRUE(remove_path((dir / "full").string(), false));  // not empty
  EXPECT_TRUE(fs::exists(dir / "full/sub/f"));
  EXPECT_EQ(remove_path((dir / "full").string(), true), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "full"));
  EXPECT_TRUE(fs::exists(outside / "keep"));  // a link inside is removed, not followed

  EXPECT_EQ(remove_path((dir / "empty").string(), false), std::nullopt);
  EXPECT_EQ(remove_path((dir / "f").string(), false), std::nullopt);
  // Even with `recursive`, a link to a folder loses only the link.
  EXPECT_EQ(remove_path((dir / "dirlink").string(), true), std::nullopt);
  EXPECT_TRUE(fs::exists(outside / "keep"));
  // The file was removed above, and removing it again is an error even with `recursive`.
  auto missing = remove_path((dir / "f").string(), true);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("(os error 2)"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace

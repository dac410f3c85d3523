// Reading ahead a path named at start-up: whatever the path names, nothing changes and every
// answer the page gets afterwards is the one it would have got without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/records_json.h"
#include "files/listing.h"
#include "files/warm_up.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

// Everything under a folder that an answer could reveal: names, kinds, sizes, times, bytes.
std::string snapshot(const fs::path& root) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string line = entry.path().string() + " mode " + std::to_string(st.st_mode) + " size " +
                       std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) +
                       "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) line += " bytes " + test::read_text(entry.path());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string listing_json(const fs::path& folder) {
  DirListing listing = read_directory(folder.string());
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  return to_json(listing.entries) + (listing.error ? *listing.error : "");
}

class WarmUp : public ::testing::Test {
 protected:
  void SetUp() override {
    photos_ = dir_ / "photos";
    fs::create_directory(photos_);
    test::write_text(photos_ / "a.jpg", "first photo");
    test::write_text(photos_ / "b.png", "second photo");
    fs::create_directory(photos_ / "sub");
    ASSERT_EQ(::mkfifo((photos_ / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink(photos_ / "a.jpg", photos_ / "link.jpg");
    fs::create_symlink(dir_ / "gone", photos_ / "dangling.jpg");
    fs::create_symlink("/proc/self/fd/0", photos_ / "stdin.jpg");
  }
  test::TempDir dir_;
  fs::path photos_;
};

TEST_F(WarmUp, ChangesNothingAndEveryAnswerStaysTheSame) {
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir_.path());
  const std::vector<std::string> paths = {
      "",                                   // no text
      std::string("photos/a.jpg\0x", 14),   // a NUL inside
      (dir_ / "missing.jpg").string(),      // names nothing
      (dir_ / "missing" / "a.jpg").string(),
      (photos_ / "pipe.jpg").string(),      // never opened: it would block
      (photos_ / "dangling.jpg").string(),
      (photos_ / "stdin.jpg").string(),
      "/dev/null",
      (photos_ / "a.jpg").string(),          // a photo: its bytes and its folder
      (photos_ / "link.jpg").string(),
      photos_.string(),                      // a folder
      photos_.string() + "/",
      "photos",                              // relative, from the current folder
      "photos/b.png",
      "b.png",                               // relative to a folder without it
  };
  const std::string before = snapshot(dir_.path());
  const std::string listed = listing_json(photos_);
  const FileContent bytes = read_file_bytes((photos_ / "a.jpg").string());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    warm_up_path(path);
    EXPECT_EQ(snapshot(dir_.path()), before);
    EXPECT_EQ(listing_json(photos_), listed);
    const FileContent again = read_file_bytes((photos_ / "a.jpg").string());
    EXPECT_EQ(again.bytes, bytes.bytes);
    EXPECT_EQ(again.error, bytes.error);
  }
  fs::current_path(cwd);
}

TEST_F(WarmUp, LeavesNothingOpen) {
  const auto open_count = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto open_before = open_count();
  for (const fs::path& p : {photos_ / "a.jpg", photos_, photos_ / "pipe.jpg", dir_ / "missing"})
    warm_up_path(p.string());
  EXPECT_EQ(open_count(), open_before);
  // No reader holds the pipe: a writer that does not wait finds none.
  const int fd = ::open((photos_ / "pipe.jpg").c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(fd, -1);
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace yarvo

// Commands that write, on a small file system the test mounts and fills: no room for new data,
// no room for a new name, and a folder that takes no new names while its photo stays writable.
// Every command fails with a clear error and every photo stays byte-identical, with no temporary
// file left. Where mounting is not allowed the tests are skipped with a message saying so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "files/move_files.h"
#include "files/undo_copies.h"
#include "imaging/edit_commands.h"
#include "imaging/metadata.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

// A tmpfs of `options` mounted on a fresh folder for the test's lifetime.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at, const std::string& options) : root_(at) {
    fs::create_directories(root_);
    if (::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (error_.empty()) ::umount2(root_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::string error_;
};

#define MOUNT_OR_SKIP(disk)                                                                        \
  if (!(disk).mounted())                                                                           \
  GTEST_SKIP() << "mounting a small file system is not allowed here (" << (disk).error()           \
               << "); the full-disk cases did not run"

// Fills the file system: a file grown until no byte more fits.
void fill_space(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

// Uses up every free name (inode) of the file system with empty files.
void fill_names(const fs::path& folder) {
  for (int i = 0;; ++i) {
    const int fd = ::open((folder / ("n" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
}

// Sets or clears the immutable flag of a folder: it then takes no new names, while the files in
// it may still be written. False when the file system cannot.
bool set_immutable(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != "filler") all[fs::relative(entry.path(), folder)] = test::file_bytes(entry.path());
  return all;
}

struct Outcome {
  bool success;
  std::string error;
};
Outcome of(const RotateResult& r) { return {r.success, r.error.value_or("")}; }
Outcome of(const OperationResult& r) { return {r.success, r.error.value_or("")}; }
Outcome of(const MoveFilesResult& r) { return {r.success, r.error.value_or("")}; }

struct Step {
  const char* name;
  std::function<Outcome()> run;
  const char* error_start;
};

class FullDisk : public ::testing::Test {
 protected:
  // Photos on the small disk: a JPEG, a PNG, an undo copy of the JPEG with other content; a
  // photo on the real disk to be moved onto the small one.
  void put_photos(const fs::path& folder) {
    test::gradient(48, 40).write_to_file((folder / "photo.png").c_str());
    test::write_oriented_jpeg(folder / "photo.jpg", 48, 40, 8, 1);
    test::write_oriented_jpeg(folder / "undo.jpg", 40, 48, 4, 1);
    test::gradient(64, 64).write_to_file((outside / "incoming.png").c_str());
  }

  std::vector<Step> steps(const fs::path& folder) {
    const std::string jpg = folder / "photo.jpg", png = folder / "photo.png";
    return {
        {"rotate_image", [=] { return of(rotate_image(jpg, 90)); }, "Erreur de"},
        {"adjust_image", [=] { return of(adjust_image(png, 20, 10, 5)); }, "Erreur de"},
        {"edit_exif", [=] { return of(edit_exif(jpg, {{"Make", std::string("Canon")}})); }, "Error writing metadata: "},
        {"strip_exif", [=] { return of(strip_exif(jpg)); }, "Error clearing metadata: "},
        {"backup_file", [=] { return of(backup_file(jpg, (folder / "undo-cache" / "orig_1.jpg").string())); },
         "Erreur "},
        {"restore_file", [=] { return of(restore_file((folder / "undo.jpg").string(), jpg)); }, "Erreur restauration: "},
        {"move_files", [=, this] { return of(move_files({(outside / "incoming.png").string()}, folder.string())); },
         "Failed to move "},
    };
  }

  void expect_all_refused(const fs::path& folder) {
    const auto before = contents(folder);
    const std::string incoming = test::file_bytes(outside / "incoming.png");
    for (const Step& step : steps(folder)) {
      const Outcome outcome = step.run();
      EXPECT_FALSE(outcome.success) << step.name;
      EXPECT_EQ(outcome.error.rfind(step.error_start, 0), 0u) << step.name << ": " << outcome.error;
      EXPECT_EQ(contents(folder), before) << step.name << " changed a photo or left a file behind";
    }
    EXPECT_EQ(test::file_bytes(outside / "incoming.png"), incoming);
    EXPECT_FALSE(fs::exists(folder / "undo-cache" / "orig_1.jpg"));
  }

  test::TempDir dir;
  test::TempDir outside;
};

TEST_F(FullDisk, NoRoomForDataLeavesEveryPhotoAsItWas) {
  SmallDisk disk(dir / "disk", "size=512k");
  MOUNT_OR_SKIP(disk);
  fs::create_directory(disk.root() / "undo-cache");
  put_photos(disk.root());
  fill_space(disk.root());
  expect_all_refused(disk.root());
}

TEST_F(FullDisk, NoRoomForANewNameLeavesEveryPhotoAsItWas) {
  SmallDisk disk(dir / "disk", "size=4m,nr_inodes=32");
  MOUNT_OR_SKIP(disk);
  fs::create_directory(disk.root() / "undo-cache");
  put_photos(disk.root());
  fill_names(disk.root() / "undo-cache");
  const auto names = test::folder_names(disk.root() / "undo-cache");
  expect_all_refused(disk.root());
  EXPECT_EQ(test::folder_names(disk.root() / "undo-cache"), names);
}

// The folder takes no new names, the photo itself may be written, and the disk is full: the
// photo is never written where it lies.
TEST_F(FullDisk, AFolderThatTakesNoNewNamesNeverHasItsPhotoWrittenInPlace) {
  SmallDisk disk(dir / "disk", "size=512k");
  MOUNT_OR_SKIP(disk);
  const fs::path photos = disk.root() / "photos";
  fs::create_directory(photos);
  fs::create_directory(photos / "undo-cache");
  put_photos(photos);
  fill_space(disk.root());
  if (!set_immutable(photos, true)) GTEST_SKIP() << "this file system cannot make a folder immutable";
  const auto before = contents(photos);
  const std::string jpg = photos / "photo.jpg";
  const Outcome restored = of(restore_file((photos / "undo.jpg").string(), jpg));
  const Outcome rotated = of(rotate_image(jpg, 90));
  const Outcome tagged = of(edit_exif(jpg, {{"Make", std::string("Canon")}}));
  set_immutable(photos, false);
  EXPECT_FALSE(restored.success);
  EXPECT_EQ(restored.error.rfind("Erreur restauration: ", 0), 0u) << restored.error;
  EXPECT_FALSE(rotated.success);
  EXPECT_EQ(rotated.error.rfind("Erreur de création fichier: ", 0), 0u) << rotated.error;
  EXPECT_FALSE(tagged.success);
  EXPECT_EQ(contents(photos), before);
}

// Once there is room again, the same commands succeed: the refusals came from the disk.
TEST_F(FullDisk, WithRoomAgainTheSameCommandsSucceed) {
  SmallDisk disk(dir / "disk", "size=512k");
  MOUNT_OR_SKIP(disk);
  fs::create_directory(disk.root() / "undo-cache");
  put_photos(disk.root());
  fill_space(disk.root());
  fs::remove(disk.root() / "filler");
  for (const Step& step : steps(disk.root())) {
    const Outcome outcome = step.run();
    EXPECT_TRUE(outcome.success) << step.name << ": " << outcome.error;
  }
  EXPECT_EQ(test::read_image(disk.root() / "photo.jpg").width(), 40);  // the undo copy put back
  EXPECT_TRUE(fs::exists(disk.root() / "incoming.png"));
}

}  // namespace
}  // namespace yarvo

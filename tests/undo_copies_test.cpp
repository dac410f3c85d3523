/*
 * Checks the life of an undo copy on real files: backup_file makes it, restore_file puts it back
 * over the image and uses it up, and the cleanup functions prune copies by age. Failure texts are
 * compared word for word because they name the step that failed. Most pruning tests set
 * modification times themselves and pass a fixed reference time, which makes the age limit
 * testable to the nanosecond.
 */
#include "files/undo_copies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::test::read_text;
using yarvo::test::TempDir;
using yarvo::test::write_text;

namespace yarvo {
namespace {

// Sets access and modification time alike. With `flags` at 0 a symbolic link is followed and its
// target changed; AT_SYMLINK_NOFOLLOW changes the link itself.
void set_mtime(const fs::path& p, struct timespec t, int flags = 0) {
  const struct timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, flags), 0) << p;
}

// Borrows a second when the nanoseconds fall below zero: 10 s 0 ns less 1 ns is 9 s 999999999 ns.
// It borrows once, so `nanoseconds` must not exceed one second. Negative `seconds` give a later
// time, which the future.jpg case uses.
struct timespec minus(struct timespec t, long long seconds, long nanoseconds = 0) {
  t.tv_sec -= seconds;
  t.tv_nsec -= nanoseconds;
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    t.tv_sec -= 1;
  }
  return t;
}

TEST(BackupFileTest, CreatesTheWholeFolderChainAndKeepsTheBits) {
  TempDir dir;
  write_text(dir / "photo.jpg", "original");
  ::chmod((dir / "photo.jpg").c_str(), 0604);
  // None of the three folders in this path exists yet, so creating only the last one would fail.
  const fs::path dest = dir / "cache/com.yarvo.viewer/undo-cache/orig_1.jpg";

  const OperationResult result = backup_file((dir / "photo.jpg").string(), dest.string());

  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(read_text(dest), "original");
  // 0604 is a mode that a newly created file would hardly get by default, so finding it here shows
  // that the bits came from the source.
  EXPECT_EQ(fs::status(dest).permissions(), static_cast<fs::perms>(0604));
  EXPECT_EQ(read_text(dir / "photo.jpg"), "original");
}

TEST(BackupFileTest, ReplacesAnExistingCopy) {
  TempDir dir;
  write_text(dir / "photo.jpg", "new");
  // The old text is longer than the new one: writing over it without cutting the file would leave
  // its tail behind.
  write_text(dir / "copy.jpg", "old and longer");
  const OperationResult result = backup_file((dir / "photo.jpg").string(), (dir / "copy.jpg").string());
  EXPECT_TRUE(result.success);
  EXPECT_EQ(read_text(dir / "copy.jpg"), "new");
  // Nothing but the two files: the temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(BackupFileTest, FailuresNameTheirStep) {
  TempDir dir;
  write_text(dir / "file", "f");
  fs::create_directory(dir / "folder");
  // The cases fail at different points: finding the source, accepting its type, and making a
  // folder below something that is a regular file. The numbers 2 and 20 are ENOENT and ENOTDIR on
  // Linux.
  struct Case {
    std::string source, dest, error;
  } cases[] = {
      {(dir / "missing.jpg").string(), (dir / "out/copy.jpg").string(),
       "Erreur copie: No such file or directory (os error 2)"},
      {(dir / "folder").string(), (dir / "copy2.jpg").string(),
       "Erreur copie: the source is not a regular file"},
      {(dir / "file").string(), (dir / "file/sub/copy.jpg").string(),
       "Erreur création dossier: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const OperationResult result = backup_file(c.source, c.dest);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(fs::exists(c.dest));
  }
}

TEST(RestoreFileTest, PutsTheCopyBackAndConsumesIt) {
  TempDir dir;
  write_text(dir / "copy.jpg", "before the edit");
  write_text(dir / "photo.jpg", "edited");
  const OperationResult result = restore_file((dir / "copy.jpg").string(), (dir / "photo.jpg").string());
  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(read_text(dir / "photo.jpg"), "before the edit");
  // Restoring uses the copy up, so a second restore from the same path would end like the missing
  // copy in the next test.
  EXPECT_FALSE(fs::exists(dir / "copy.jpg"));
}

TEST(RestoreFileTest, MissingCopyLeavesTheImageUntouched) {
  TempDir dir;
  write_text(dir / "photo.jpg", "edited");
  // The copy has to be found before the image is touched. Opening the image for writing first
  // would empty it and lose the edited picture as well.
  const OperationResult result = restore_file((dir / "gone.jpg").string(), (dir / "photo.jpg").string());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Erreur restauration: No such file or directory (os error 2)");
  EXPECT_EQ(read_text(dir / "photo.jpg"), "edited");
}

TEST(RestoreFileTest, WritesThroughALinkAndKeepsTheLink) {
  TempDir dir;
  write_text(dir / "copy.jpg", "restored");
  write_text(dir / "real.jpg", "edited");
  fs::create_symlink(dir / "real.jpg", dir / "link.jpg");
  // Renaming a new file onto link.jpg would turn the link into a regular file and leave real.jpg
  // edited, so the restore has to reach the link's target.
  ASSERT_TRUE(restore_file((dir / "copy.jpg").string(), (dir / "link.jpg").string()).success);
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(read_text(dir / "real.jpg"), "restored");
}

TEST(RestoreFileTest, CopyOntoItselfKeepsTheFile) {
  TempDir dir;
  write_text(dir / "photo.jpg", "only copy");
  const std::string path = (dir / "photo.jpg").string();
  // A restore normally ends by removing the copy. When both paths name one file, that step would
  // delete the only picture.
  EXPECT_TRUE(restore_file(path, path).success);
  EXPECT_EQ(read_text(path), "only copy");
}

// Gives each test a cache folder and one reference time. The cache lies inside the temporary
// folder, so link targets and other files can be placed beside it, where pruning must not reach.
class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::clock_gettime(CLOCK_REALTIME, &now_);
    now_.tv_nsec = 500000000;  // away from a second boundary, so nanoseconds matter below
    cache_ = dir_ / "undo-cache";
    fs::create_directory(cache_);
  }
  fs::path file(const std::string& name, struct timespec modified) {
    write_text(cache_ / name, name);
    // The time is set after the writing, because writing would move it to the present again.
    set_mtime(cache_ / name, modified);
    return cache_ / name;
  }
  TempDir dir_;
  fs::path cache_;
  struct timespec now_ {};
};

TEST_F(CleanupTest, RemovesExactlyTheFilesOlderThanTheLimit) {
  constexpr long long kDay = 24 * 3600;
  // The limit is strict: a file of exactly 24 hours stays, and one a nanosecond older goes. Names
  // play no part, so unrelated.txt is removed too and the digits in b_1700000000000.jpg are not
  // read as a time.
  struct Case {
    std::string name;
    struct timespec modified;
    bool removed;
  } cases[] = {
      {"orig_a.jpg", minus(now_, kDay + 1), true},
      {"b_1700000000000.jpg", minus(now_, 23 * 3600), false},
      {"exactly_24h.jpg", minus(now_, kDay), false},
      {"one_ns_over.jpg", minus(now_, kDay, 1), true},
      {"future.jpg", minus(now_, -3600), false},
      {"unrelated.txt", minus(now_, 10 * kDay), true},
  };
  for (const Case& c : cases) file(c.name, c.modified);
  fs::create_directories(cache_ / "old-folder");
  write_text(cache_ / "old-folder/inside.jpg", "x");
  set_mtime(cache_ / "old-folder/inside.jpg", minus(now_, 10 * kDay));
  // Creating inside.jpg renewed the folder's own time, so the folder is dated last. Both are ten
  // days old and still have to stay: pruning neither enters folders nor removes them.
  set_mtime(cache_ / "old-folder", minus(now_, 10 * kDay));

  const OperationResult result = cleanup_undo_cache_at(cache_.string(), 24, now_);

  EXPECT_TRUE(result.success);
  EXPECT_FALSE(result.error);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(cache_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(cache_ / "old-folder/inside.jpg"));
}

TEST_F(CleanupTest, ZeroHoursRemovesEverythingBeforeTheReference) {
  // At zero hours the cut-off is the reference time itself, so one nanosecond before it is too old
  // and the same instant is not.
  file("before.jpg", minus(now_, 0, 1));
  file("at.jpg", now_);
  ASSERT_TRUE(cleanup_undo_cache_at(cache_.string(), 0, now_).success);
  EXPECT_FALSE(fs::exists(cache_ / "before.jpg"));
  EXPECT_TRUE(fs::exists(cache_ / "at.jpg"));
}

TEST_F(CleanupTest, LinkIsJudgedByItsOwnTimeAndRemovedAsALink) {
  const fs::path target = dir_ / "target.jpg";
  write_text(target, "t");
  set_mtime(target, minus(now_, 100 * 24 * 3600));
  fs::create_symlink(target, cache_ / "new-link");  // new link to an old file: stays
  fs::create_symlink(dir_ / "fresh.jpg", cache_ / "old-link");
  // This link points at a file that does not exist. Without the flag the call would follow it and
  // fail instead of dating the link.
  set_mtime(cache_ / "old-link", minus(now_, 100 * 24 * 3600), AT_SYMLINK_NOFOLLOW);
  ASSERT_TRUE(cleanup_undo_cache_at(cache_.string(), 24, now_).success);
  EXPECT_TRUE(fs::is_symlink(cache_ / "new-link"));
  EXPECT_FALSE(fs::is_symlink(cache_ / "old-link"));
  // The target is far past the limit, yet new-link had to stay, which shows that the link's own
  // time decides.
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(CleanupTest, MissingFolderIsNothingToPruneAndAFileCannotBeListed) {
  const OperationResult missing = cleanup_undo_cache((dir_ / "not-yet").string(), 24);
  EXPECT_TRUE(missing.success);
  // Pruning a cache that was never used succeeds and must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(dir_ / "not-yet"));

  write_text(dir_ / "a-file", "x");
  const OperationResult file = cleanup_undo_cache((dir_ / "a-file").string(), 24);
  EXPECT_FALSE(file.success);
  EXPECT_EQ(file.error, "Erreur lecture cache: Not a directory (os error 20)");
}

TEST_F(CleanupTest, ClockReadingPrunesOldCopies) {
  struct timespec real_now;
  ::clock_gettime(CLOCK_REALTIME, &real_now);
  // The function reads the clock by itself, a little after this test did. An hour beyond the
  // 24-hour limit keeps that delay from changing the result.
  file("old.jpg", minus(real_now, 25 * 3600));
  file("new.jpg", real_now);
  ASSERT_TRUE(cleanup_undo_cache(cache_.string(), 24).success);
  EXPECT_FALSE(fs::exists(cache_ / "old.jpg"));
  EXPECT_TRUE(fs::exists(cache_ / "new.jpg"));
}

}  // namespace
}  // namespace yarvo

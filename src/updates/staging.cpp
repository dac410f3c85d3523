/*
 * Carries an update from an empty temporary file to the installed program. Creation locks the
 * program's file, clears leftovers and opens a new file under a random name; appends fill it, the
 * content can be examined through a mapping, and installation renames it over the program. The
 * descriptors and the temporary name live in one owned object, whose destruction removes a file
 * that was not installed. The name doubles as state: once it is empty, there is nothing left to
 * install or remove.
 */
#include "updates/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/file_system.h"
#include "base/os_error.h"

namespace yarvo::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTagLength = 8;
constexpr std::size_t kLongestName = 255;

// ".<program>.update-", the program's name cut where the whole name would not fit the folder.
std::string staged_prefix(const std::string& program_name) {
  const std::string tail = ".update-";
  // 255 - 1 - 8 - 8 leaves 238 characters for the program's name, so dot, name, tail and tag
  // together never exceed 255.
  const std::size_t room = kLongestName - 1 - tail.size() - kTagLength;
  return "." + program_name.substr(0, room) + tail;
}

bool is_tag_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Called with the program's file locked: no installation of ours is running, so each regular
// file of our temporary name is one whose process died before it finished.
void remove_leftovers(const fs::path& folder, int folder_fd, const std::string& program_name) {
  std::error_code ec;
  // An error ends the scan quietly: cleaning up is best effort and does not stop the installation.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat info {};
    // Links are not followed, so a symbolic link with a matching name is not a regular file and
    // stays.
    if (is_staged_name(program_name, name) &&
        ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(folder_fd, name.c_str(), 0);
  }
}

}  // namespace

bool is_staged_name(const std::string& program_name, const std::string& name) {
  const std::string prefix = staged_prefix(program_name);
  // For a program "app" the prefix ".app.update-" has 12 characters, so only names of exactly 20
  // go on to the tag check.
  if (name.size() != prefix.size() + kTagLength || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i)
    if (!is_tag_character(name[i])) return false;
  return true;
}

// The descriptors of a staged release. The temporary file is removed before the lock goes.
struct StagedFile::Files {
  Fd lock;     // the program's file, locked
  Fd folder;   // the program's folder
  Fd file;     // the temporary file
  fs::path folder_path;
  std::string name;  // the temporary file's name; empty once it was installed or removed

  // The body runs before the members are destroyed, so the folder descriptor is still open for the
  // unlink. Members then go in reverse order, which leaves the lock for last; keep `lock` declared
  // first.
  ~Files() { discard(); }
  void discard() {
    file.close();
    if (!name.empty()) ::unlinkat(folder.get(), name.c_str(), 0);
    name.clear();
  }
};

StagedFile::StagedFile(std::unique_ptr<Files> files, fs::path target)
    : files_(std::move(files)), target_(std::move(target)) {}
// Defaulted here, not in the header, because destroying the unique_ptr needs the complete `Files`
// type.
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

std::optional<StagedFile> StagedFile::create(const fs::path& target, std::string& error) {
  auto files = std::make_unique<Files>();
  // Reading is enough for flock, and a running executable cannot be opened for writing on Linux.
  // O_NONBLOCK keeps the open from hanging if the path is a FIFO.
  files->lock = Fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (files->lock.get() < 0) {
    error = "Cannot install the update: cannot open " + target.string() + ": " + os_error_text(errno);
    return std::nullopt;
  }
  // The lock belongs to this open file description, so a second open conflicts even within the
  // same process. LOCK_NB makes it fail at once instead of waiting.
  if (::flock(files->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK
                ? std::string(kUpdateInProgressText)
                : "Cannot install the update: cannot lock " + target.string() + ": " + os_error_text(errno);
    return std::nullopt;
  }
  // A bare file name has no parent path, so the current folder is used.
  files->folder_path = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const auto cannot_write = [&](int e) {
    error = "Cannot write the update beside " + target.string() + ": " + os_error_text(e);
    return std::nullopt;
  };
  files->folder = Fd(::open(files->folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (files->folder.get() < 0) return cannot_write(errno);
  const std::string program_name = target.filename().string();
  // Must come after the lock: without it, this could delete the file of an installation still in
  // progress.
  remove_leftovers(files->folder_path, files->folder.get(), program_name);
  for (int attempt = 0; attempt < 100 && files->file.get() < 0; ++attempt) {
    const std::string name = staged_prefix(program_name) + random_tag(kTagLength);
    // O_EXCL refuses an existing name, in which case the loop tries another tag, up to 100 times.
    // Mode 0600 keeps the file private to its owner until installation sets the final permissions.
    files->file = Fd(::openat(files->folder.get(), name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (files->file.get() >= 0) files->name = name;
    else if (errno != EEXIST) return cannot_write(errno);
  }
  if (files->file.get() < 0) return cannot_write(EEXIST);
  return StagedFile(std::move(files), target);
}

fs::path StagedFile::path() const { return files_->folder_path / files_->name; }

std::optional<std::string> StagedFile::append(std::span<const std::uint8_t> bytes) {
  if (int e = write_all(files_->file.get(), bytes.data(), bytes.size()))
    return "Cannot write the update: " + os_error_text(e);
  size_ += bytes.size();
  return std::nullopt;
}

std::optional<std::string> StagedFile::with_content(
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& use) const {
  // mmap rejects a length of zero, so empty content is passed as an empty span.
  if (size_ == 0) return use({});
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, files_->file.get(), 0);
  if (map == MAP_FAILED) return "Cannot read the update: " + os_error_text(errno);
  // The span is valid only during this call, as the mapping is removed right after; `use` must not
  // keep it.
  auto answer = use({static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(size_)});
  ::munmap(map, size_);
  return answer;
}

std::optional<std::string> StagedFile::install() {
  Files& f = *files_;
  if (f.name.empty() || f.file.get() < 0)
    return std::string("Cannot install the update: it was already installed or discarded");
  // The error number is passed by value, so the cleanup in discard cannot overwrite it before the
  // text is made.
  auto fail = [&f](const std::string& what, int error) -> std::optional<std::string> {
    f.discard();
    return "Cannot install the update (" + what + "): " + os_error_text(error);
  };
  struct stat target_info {};
  if (::stat(target_.c_str(), &target_info) != 0) return fail("reading the program's file", errno);
  // The mask keeps only the read, write and execute bits: 04755 becomes 0755.
  if (::fchmod(f.file.get(), target_info.st_mode & 0777) != 0) return fail("setting permissions", errno);
  // EINVAL means the file does not support syncing, which is tolerated.
  if (::fsync(f.file.get()) != 0 && errno != EINVAL) return fail("flushing to disk", errno);
  // Closed before the rename, so an error reported only on closing still leaves the program
  // untouched.
  if (int e = f.file.close(); e != 0) return fail("closing", e);
  const std::string target_name = target_.filename().string();
  // Both names are in the same folder, so the rename replaces the program atomically.
  if (::renameat(f.folder.get(), f.name.c_str(), f.folder.get(), target_name.c_str()) != 0)
    return fail("replacing the program", errno);
  // Keeps the destructor from unlinking this name and makes a second install refuse.
  f.name.clear();
  // Make the new name durable too; the replacement itself is already complete.
  ::fsync(f.folder.get());
  return std::nullopt;
}

}  // namespace yarvo::updates

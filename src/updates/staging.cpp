#include "updates/staging.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/os_error.h"

namespace yarvo::updates {

namespace fs = std::filesystem;

StagedFile::StagedFile(Fd fd, fs::path path, fs::path target)
    : fd_(std::move(fd)), path_(std::move(path)), target_(std::move(target)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      size_(other.size_),
      done_(other.done_) {
  other.done_ = true;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (done_) return;
  done_ = true;
  fd_.close();
  ::unlink(path_.c_str());
}

namespace {

// Temporary files of installations that never finished (the process was killed meanwhile):
// regular files named like ours in the program's folder.
void remove_leftovers(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code type_error;
    if (it->symlink_status(type_error).type() == fs::file_type::regular)
      ::unlink(it->path().c_str());
  }
}

}  // namespace

std::optional<StagedFile> StagedFile::create(const fs::path& target, std::string& error) {
  const std::string prefix = "." + target.filename().string() + ".update-";
  remove_leftovers(target.parent_path(), prefix);
  std::string pattern = (target.parent_path() / (prefix + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "Cannot write the update beside " + target.string() + ": " + os_error_text(errno);
    return std::nullopt;
  }
  return StagedFile(Fd(fd), fs::path(name.data()), target);
}

std::optional<std::string> StagedFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return "Cannot write the update: " + os_error_text(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> StagedFile::with_content(
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& use) const {
  if (size_ == 0) return use({});
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
  if (map == MAP_FAILED) return "Cannot read the update: " + os_error_text(errno);
  auto answer = use({static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(size_)});
  ::munmap(map, size_);
  return answer;
}

std::optional<std::string> StagedFile::install() {
  auto fail = [this](const std::string& what, int error) -> std::optional<std::string> {
    discard();
    return "Cannot install the update (" + what + "): " + os_error_text(error);
  };
  if (done_) return std::string("Cannot install the update: it was already installed or discarded");
  struct stat target_info {};
  if (::stat(target_.c_str(), &target_info) != 0) return fail("reading the program's file", errno);
  if (::fchmod(fd_.get(), target_info.st_mode & 0777) != 0) return fail("setting permissions", errno);
  if (::fsync(fd_.get()) != 0) return fail("flushing to disk", errno);
  if (int e = fd_.close(); e != 0) return fail("closing", e);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return fail("replacing the program", errno);
  done_ = true;
  // Make the new name durable too; the replacement itself is already complete.
  Fd folder(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return std::nullopt;
}

}  // namespace yarvo::updates

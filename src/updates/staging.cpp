#include "updates/staging.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/os_error.h"

namespace yarvo::updates {

namespace fs = std::filesystem;

namespace {

// Temporary files of installations that never finished (the process was killed meanwhile):
// regular files in the program's folder named as the toolkit names temporary files beside it.
void remove_leftovers(const fs::path& target) {
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (is_temp_name_beside(target.string(), it->path().filename().string()) &&
        it->symlink_status(type_error).type() == fs::file_type::regular)
      ::unlink(it->path().c_str());
  }
}

}  // namespace

StagedFile::StagedFile(std::unique_ptr<TempBeside> temp, fs::path target)
    : temp_(std::move(temp)), target_(std::move(target)) {}

std::optional<StagedFile> StagedFile::create(const fs::path& target, std::string& error) {
  remove_leftovers(target);
  auto temp = std::make_unique<TempBeside>();
  if (int e = temp->create(target.string(), 0600)) {
    error = "Cannot write the update beside " + target.string() + ": " + os_error_text(e);
    return std::nullopt;
  }
  return StagedFile(std::move(temp), target);
}

std::optional<std::string> StagedFile::append(std::span<const std::uint8_t> bytes) {
  if (int e = write_all(temp_->fd(), bytes.data(), bytes.size()))
    return "Cannot write the update: " + os_error_text(e);
  size_ += bytes.size();
  return std::nullopt;
}

std::optional<std::string> StagedFile::with_content(
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& use) const {
  if (size_ == 0) return use({});
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, temp_->fd(), 0);
  if (map == MAP_FAILED) return "Cannot read the update: " + os_error_text(errno);
  auto answer = use({static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(size_)});
  ::munmap(map, size_);
  return answer;
}

std::optional<std::string> StagedFile::install() {
  if (installed_ || temp_->fd() < 0)
    return std::string("Cannot install the update: it was already installed or discarded");
  auto fail = [this](const std::string& what, int error) -> std::optional<std::string> {
    temp_ = std::make_unique<TempBeside>();  // the old one removes its file as it goes
    return "Cannot install the update (" + what + "): " + os_error_text(error);
  };
  struct stat target_info {};
  if (::stat(target_.c_str(), &target_info) != 0) return fail("reading the program's file", errno);
  if (::fchmod(temp_->fd(), target_info.st_mode & 0777) != 0) return fail("setting permissions", errno);
  if (::fsync(temp_->fd()) != 0 && errno != EINVAL) return fail("flushing to disk", errno);
  if (int e = temp_->close(); e != 0) return fail("closing", e);
  if (::rename(temp_->path().c_str(), target_.c_str()) != 0) return fail("replacing the program", errno);
  temp_->mark_placed();
  installed_ = true;
  // Make the new name durable too; the replacement itself is already complete.
  Fd folder(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return std::nullopt;
}

}  // namespace yarvo::updates

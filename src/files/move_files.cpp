#include "files/move_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/os_error.h"
#include "files/file_copy.h"
#include "platform/trash.h"

namespace yarvo {
namespace {

std::function<void(const std::string&)>& before_move_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The last component of a path, ignoring repeated and trailing "/" and "." components; none for
// a path without one (empty, "/", or ending in "..").
std::optional<std::string> file_name_of(const std::string& path) {
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = std::move(part);
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::string join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Taken when it can be examined (following links); free when it cannot.
bool is_taken(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

// Renames without ever replacing what is at `to`: EEXIST when the name is taken. Answers 0 or the
// error number.
int rename_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // A volume that cannot refuse to replace (or a rename that is invalid anyway): test the name
  // once more and let a plain rename give the answer.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves one source into the destination folder; adds its entry or its message.
void move_one(const std::string& source, const std::string& destinationDir,
              std::vector<MoveEntry>& moved, std::vector<std::string>& messages) {
  const std::optional<std::string> name = file_name_of(source);
  if (!name) {
    messages.push_back("Invalid source path: " + source);
    return;
  }
  for (unsigned long long n = 0;; ++n) {
    const std::string candidate = join(destinationDir, n == 0 ? *name : numbered_name(*name, n));
    if (is_taken(candidate)) continue;
    if (before_move_hook()) before_move_hook()(candidate);
    if (has_nul(source) || has_nul(candidate)) {
      messages.push_back("Failed to move " + source + ": " + kNulInPathText);
      return;
    }
    const int err = rename_without_replacing(source, candidate);
    if (err == 0) {
      moved.push_back({source, candidate});
      return;
    }
    if (err == EEXIST) continue;  // the name was taken after the test: try the next one
    if (err != EXDEV) {
      messages.push_back("Failed to move " + source + ": " + os_error_text(err));
      return;
    }
    // Another volume: copy into a new file, then remove the source.
    const ExclusiveCopy copy = copy_file_exclusive(source, candidate);
    if (copy.name_taken) continue;
    if (!copy.done) {
      messages.push_back("Failed to move " + source + ": " + copy.error);
      return;
    }
    if (::unlink(source.c_str()) != 0)
      messages.push_back("Copied but failed to remove source " + source + ": " +
                         os_error_text(errno));
    moved.push_back({source, candidate});
    return;
  }
}

}  // namespace

MoveFilesResult move_files(const std::vector<std::string>& sources, const std::string& destinationDir) {
  MoveFilesResult result;
  if (!is_directory(destinationDir)) {
    result.error = "Destination is not a directory: " + destinationDir;
    return result;
  }
  std::vector<std::string> messages;
  for (const std::string& source : sources) move_one(source, destinationDir, result.moved, messages);
  if (messages.empty()) {
    result.success = true;
    return result;
  }
  result.success = !result.moved.empty();
  std::string joined;
  for (const std::string& message : messages) {
    if (!joined.empty()) joined += "; ";
    joined += message;
  }
  result.error = std::move(joined);
  return result;
}

OperationResult delete_to_trash(const std::string& path) {
  if (has_nul(path)) return OperationResult::fail(kNulInPathText);
  if (std::optional<std::string> error = platform::move_to_trash(path))
    return OperationResult::fail(std::move(*error));
  return OperationResult::ok();
}

void set_before_move_hook_for_tests(std::function<void(const std::string&)> hook) {
  before_move_hook() = std::move(hook);
}

}  // namespace yarvo

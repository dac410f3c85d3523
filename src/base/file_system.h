// The file-system toolkit every room uses: whole-file reads and writes, a temporary file beside a
// target, atomic replacement, folder creation and numbered free names. Failures are error
// numbers; each caller words them (usually through os_error_text).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yarvo {

// The fixed sentence for a source that is neither a regular file nor a link to one.
inline constexpr const char* kNotRegularFileText = "the source is not a regular file";

// True when a path holds a NUL character, which no system call can take.
inline bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// True when `path` names a folder or a link to one.
bool is_directory(const std::string& path);

// Everything before the last component of `path` ("" when there is none).
std::string folder_part(const std::string& path);

// Creates `folder` with every missing parent (bits 0777 less the file-creation mask); answers 0
// or the error number. An empty text or an existing folder is fine.
int create_folders(const std::string& folder);

// Writes all of `data` to `fd`; answers 0 or the error number.
int write_all(int fd, const void* data, std::size_t size);

// Appends everything `fd` still holds to `out`; answers 0 or the error number.
int read_all(int fd, std::vector<std::uint8_t>& out);
int read_all(int fd, std::string& out);

// Which files a whole-file read accepts.
enum class FileKinds {
  Any,          // whatever can be opened and read to its end, except a folder
  RegularOnly,  // regular files (or links to one); a pipe or device is refused before any read
};
// The answer of a whole-file read of something that `FileKinds::RegularOnly` refuses.
inline constexpr int kNotRegularFile = -1;

// Reads the whole file into `out` (emptied on failure). Answers 0, an error number (EISDIR for a
// folder, EINVAL for a path holding NUL), or kNotRegularFile.
int read_whole_file(const std::string& path, std::vector<std::uint8_t>& out,
                    FileKinds kinds = FileKinds::Any);
int read_whole_file(const std::string& path, std::string& out, FileKinds kinds = FileKinds::Any);

// A new, empty file beside `target` (same folder, a name that starts with "." + the target's name
// and keeps its extension, shortened when needed so that it fits the name-length limit), created
// exclusively with `mode` less the file-creation mask.
struct TempFile {
  int fd = -1;
  std::string path;
};
// Answers the file, or the error number of the failed creation.
struct TempFileResult {
  std::optional<TempFile> file;
  int error = 0;
};
TempFileResult create_temp_beside(const std::string& target, mode_t mode);

// True when `name` (a bare file name) is one that create_temp_beside gives for `target`: a
// temporary file of `target` that a write cut short (a killed process) may have left behind.
bool is_temp_name_beside(const std::string& target, const std::string& name);

// A temporary file beside a target that removes itself unless it was put in place.
class TempBeside {
 public:
  TempBeside() = default;
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;
  ~TempBeside();

  // Creates the file (see create_temp_beside); answers 0 or the error number.
  int create(const std::string& target, mode_t mode);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor now; answers 0 or the error number of the close.
  int close();
  // The file was renamed into place: it is no longer removed.
  void mark_placed() { placed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool placed_ = false;
};

// Replaces `path` with a file holding exactly `data`, atomically: the bytes go to a temporary
// file beside it, are flushed, and the file is renamed over `path`, so that `path` holds either
// its old content or the whole new one. A regular file that is replaced keeps its permission bits;
// a new one gets 0666 less the file-creation mask. `path` itself is replaced (a link is not
// followed). Answers 0 or the error number; no temporary file is left behind.
int replace_file_atomically(const std::string& path, const void* data, std::size_t size);
inline int replace_file_content(const std::string& path, const std::string& content) {
  return replace_file_atomically(path, content.data(), content.size());
}

// The n-th alternative of a taken file name: stem + "_" + n + "." + extension. A name without
// "." or whose only "." leads keeps no extension; a trailing "." keeps the empty one.
std::string numbered_name(const std::string& name, unsigned long long n);

// The same for the final component of a path: /a/IMG.jpg with n = 1 gives /a/IMG_1.jpg.
std::string numbered_path(const std::string& path, std::uint64_t n);

}  // namespace yarvo

// The file-system toolkit every room uses: whole-file reads and writes, a temporary file beside a
// target, atomic replacement, folder creation and numbered free names. Failures are error
// numbers; each caller words them (usually through os_error_text).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.h"

namespace yarvo {

// The fixed sentence for a source that is neither a regular file nor a link to one.
inline constexpr const char* kNotRegularFileText = "the source is not a regular file";

// True when a path holds a NUL character, which no system call can take.
inline bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The last modification time of a file in milliseconds since 1970, with the fraction: the time
// the page compares when it tells whether a cache file still belongs to its source.
inline double modified_ms(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// True when `path` names a folder or a link to one.
bool is_directory(const std::string& path);

// Everything before the last component of `path` ("" when there is none).
std::string folder_part(const std::string& path);

// Creates `folder` with every missing parent (bits 0777 less the file-creation mask); answers 0
// or the error number. An empty text or an existing folder is fine.
int create_folders(const std::string& folder);

// A file opened for reading as a source: the path is examined first, so that a pipe or a device
// is refused before it is opened, and the descriptor is opened without blocking and examined
// again, so that whatever was swapped in between is refused too. A link to a regular file is
// followed. `error` is the system's error text, kNulInPathText, or kNotRegularFileText (with
// `is_directory` set when the path names a folder; `error_number` is then 0, else the system's
// error number); otherwise `fd` reads the file that `st` describes, in blocking mode.
struct SourceFile {
  Fd fd;
  struct stat st {};
  std::optional<std::string> error;
  int error_number = 0;
  bool is_directory = false;
};
SourceFile open_source_file(const std::string& path);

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
// The answer of a whole-file read of a file longer than the limit it was given.
inline constexpr int kFileTooLarge = -2;

// Reads the whole file into `out` (emptied on failure). Answers 0, an error number (EISDIR for a
// folder, EINVAL for a path holding NUL), kNotRegularFile, or kFileTooLarge when the file holds
// more than `limit` bytes (judged before the read and again while reading, so a file that grows
// meanwhile stops there too).
int read_whole_file(const std::string& path, std::vector<std::uint8_t>& out,
                    FileKinds kinds = FileKinds::Any, std::uint64_t limit = UINT64_MAX);
int read_whole_file(const std::string& path, std::string& out, FileKinds kinds = FileKinds::Any,
                    std::uint64_t limit = UINT64_MAX);

// The file a command replaces, fixed when the command starts. A link given as the path stands
// for the file it names: that file is replaced and the link stays. The folder is held open, so
// the file is written into the folder that was meant even if a folder on the way is swapped
// later, and what the name held is remembered, so that a change before the rename is seen.
class WriteTarget {
 public:
  // Answers 0 or the error number (EINVAL for a path holding NUL; the folder's own error).
  int fix(const std::string& path);
  // The path of the file replaced (the file a link named, else the path as given).
  const std::string& path() const { return path_; }
  bool existed() const { return existed_; }
  // What the name held when the target was fixed (only when it existed).
  const struct stat& original() const { return original_; }
  int folder_fd() const { return folder_.get(); }
  const std::string& name() const { return name_; }
  // 0 when the name still holds what it held when fixed (or still nothing), else kTargetChanged
  // or the error number of the examination.
  int check_unchanged() const;

 private:
  std::string path_;
  std::string name_;
  Fd folder_;
  struct stat original_ {};
  bool existed_ = false;
};

// The answer of a write whose target changed identity after the command started: the name
// holds another file, a link was put there, or something appeared where nothing was.
inline constexpr int kTargetChanged = -3;
inline constexpr const char* kTargetChangedText =
    "the file was replaced by another while it was being written; nothing was written";

// `length` random lower-case letters and digits, for names that must not clash.
std::string random_tag(std::size_t length);

// The system error text of an error number, or the fixed texts of the toolkit's own answers.
std::string file_error_text(int error);

// True when `name` (a bare file name) is one that TempBeside gives for `target`: a temporary file
// of `target` that a write cut short (a killed process) may have left behind. Never true beside
// a name of one or two characters, whose temporary names are bare random characters.
bool is_temp_name_beside(const std::string& target, const std::string& name);

// A temporary file beside a target that removes itself unless it was put in place. Its name is
// hidden, "." + the start of the target's name + "~" + random characters + the target's
// extension where there is room, and never longer than the target's own name (so it fits
// wherever the target's does).
class TempBeside {
 public:
  TempBeside() = default;
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;
  ~TempBeside();

  // Creates the file exclusively with `mode` less the file-creation mask, in the folder of
  // `target`; answers 0 or the error number.
  int create(const std::string& target, mode_t mode);
  // The same in the folder of a fixed target.
  int create(const WriteTarget& target, mode_t mode);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor now; answers 0 or the error number of the close.
  int close();
  // Flushes the content to the disk and closes; answers 0 or the error number.
  int flush_and_close();
  // Puts the complete file in the target's place: flushes it, checks that the target still is
  // what it was when fixed (kTargetChanged otherwise), renames it over the name (a link there is
  // replaced, never followed) and flushes the folder. Answers 0 or the error number; on failure
  // the target is untouched and the temporary file is removed.
  int replace(const WriteTarget& target);
  // Puts the complete file under `to` (in the same folder) unless something is there already:
  // flushed first, the folder flushed after. Answers 0, EEXIST, or the error number.
  // Durability::Cache skips both flushes, for a file that can be made again from its source:
  // after a crash it may be there empty, never half of another file.
  enum class Durability { Flushed, Cache };
  int place_new(const std::string& to, Durability durability = Durability::Flushed);
  // The file was renamed into place: it is no longer removed.
  void mark_placed() { placed_ = true; }

 private:
  int open_folder(const std::string& target);
  int create_in_folder(const std::string& target_name, mode_t mode);

  std::string path_;
  std::string name_;
  Fd folder_;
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

// `path` made absolute against the working folder and lexically normal: "." and ".." taken out,
// no link followed, no trailing "/".
std::string resolve_against_working_folder(const std::string& path);

}  // namespace yarvo

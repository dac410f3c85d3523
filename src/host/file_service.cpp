#include "host/file_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/file_system.h"
#include "base/os_error.h"

namespace yarvo::host {
namespace {

namespace fs = std::filesystem;

std::string failure(const char* what, const std::string& path, int error_number) {
  return std::string(what) + " " + path + ": " + os_error_text(error_number);
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, Bytes& out) {
  const int error = yarvo::read_whole_file(path, out, FileKinds::RegularOnly, kReadFileLimit);
  if (error == kNotRegularFile) return "Cannot read " + path + ": " + kNotRegularFileText;
  if (error == kFileTooLarge)
    return "Cannot read " + path + ": the file is larger than the limit of " + std::to_string(kReadFileLimit) + " bytes";
  if (error) return failure("Cannot read", path, error);
  return std::nullopt;
}

std::optional<std::string> write_whole_file(const std::string& path, const Bytes& data) {
  if (path.empty() || path.back() == '/') return failure("Cannot write", path, EISDIR);
  if (int error = replace_file_atomically(path, data.data(), data.size()))
    return failure("Cannot write", path, error);
  return std::nullopt;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> stat_path(const std::string& path, FileStat& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failure("Cannot examine", path, errno);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_ms = modified_ms(st);
  return std::nullopt;
}

std::optional<std::string> make_folder(const std::string& path, bool recursive) {
  if (!recursive) {
    if (::mkdir(path.c_str(), 0777) != 0) return failure("Cannot create folder", path, errno);
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return failure("Cannot create folder", path, ec.value());
  if (!fs::is_directory(path, ec)) return failure("Cannot create folder", path, ec ? ec.value() : EEXIST);
  return std::nullopt;
}

std::optional<std::string> remove_path(const std::string& path, bool recursive) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return failure("Cannot remove", path, errno);
  if (S_ISDIR(st.st_mode)) {
    if (recursive) {
      std::error_code ec;
      fs::remove_all(path, ec);
      if (ec) return failure("Cannot remove", path, ec.value());
    } else if (::rmdir(path.c_str()) != 0) {
      return failure("Cannot remove", path, errno);
    }
  } else if (::unlink(path.c_str()) != 0) {
    return failure("Cannot remove", path, errno);
  }
  return std::nullopt;
}

}  // namespace yarvo::host

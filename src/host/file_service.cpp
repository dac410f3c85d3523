#include "host/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/os_error.h"

namespace yarvo::host {
namespace {

namespace fs = std::filesystem;

std::string failure(const char* what, const std::string& path, int error_number) {
  return std::string(what) + " " + path + ": " + os_error_text(error_number);
}

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  int get() const { return fd_; }
  int release_close() {  // closes now; 0 or the close's errno
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  fs::path p(path);
  std::string base = p.filename().string().substr(0, 180);  // stay below the name length limit
  return (p.parent_path() / ("." + base + ".tmp-" + std::to_string(getpid()) + "-" +
                             std::to_string(counter++) + "-" + std::to_string(random() % 100000)))
      .string();
}

int write_all(int fd, const Bytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, Bytes& out) {
  const auto refused = [&path](const std::string& reason) { return "Cannot read " + path + ": " + reason; };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failure("Cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) return failure("Cannot read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return refused("the source is not a regular file");
  // Opened without blocking, and examined again: whatever was swapped in is refused too.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return failure("Cannot read", path, errno);
  if (fstat(fd.get(), &st) != 0) return failure("Cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) return failure("Cannot read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return refused("the source is not a regular file");
  const std::string too_large = "the file is larger than the limit of " + std::to_string(kReadFileLimit) + " bytes";
  if (static_cast<std::uint64_t>(st.st_size) > kReadFileLimit) return refused(too_large);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  out.clear();
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return failure("Cannot read", path, errno);
    }
    if (n == 0) break;
    // A file that grows while it is read stops at the limit too.
    if (out.size() + static_cast<std::size_t>(n) > kReadFileLimit) {
      out.clear();
      return refused(too_large);
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  return std::nullopt;
}

std::optional<std::string> write_whole_file(const std::string& path, const Bytes& data) {
  if (path.empty() || path.back() == '/') return failure("Cannot write", path, EISDIR);
  struct stat old;
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string temp;
  int fd_value = -1;
  for (int attempt = 0; attempt < 100 && fd_value < 0; ++attempt) {
    temp = temporary_name(path);
    fd_value = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_value < 0 && errno != EEXIST) return failure("Cannot write", path, errno);
  }
  if (fd_value < 0) return failure("Cannot write", path, EEXIST);
  Fd fd(fd_value);

  int error = write_all(fd.get(), data);
  if (!error && replacing) fchmod(fd.get(), old.st_mode & 07777);
  if (!error && fdatasync(fd.get()) != 0) error = errno;
  if (int close_error = fd.release_close(); !error) error = close_error;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return failure("Cannot write", path, error);
  }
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
  out.mtime_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                 static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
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

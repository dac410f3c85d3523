#include "shell/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace yarvo {
namespace {

std::mutex g_path_mutex;
std::string g_test_path;

// Opens the log for appending. The name is a fixed one in a folder that every user may write to,
// so: never through a symbolic link, never a file of another user, never anything but a
// regular file; a new log is readable by its owner only. -1 when the entry must be dropped.
int open_log() {
  const std::string path = debug_log_path();
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY |
                            O_NONBLOCK,
                        0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void set_debug_log_path_for_tests(const std::string& path) {
  std::lock_guard lock(g_path_mutex);
  g_test_path = path;
}

std::string debug_log_path() {
  {
    std::lock_guard lock(g_path_mutex);
    if (!g_test_path.empty()) return g_test_path;
  }
  const char* env = std::getenv("YARVO_DEBUG_LOG");
  return env && *env ? std::string(env) : std::string(kDebugLogPath);
}

void debug_log_lines(const std::vector<std::string>& lines) {
  const int fd = open_log();
  if (fd < 0) return;
  for (const std::string& line : lines) write_all(fd, line + "\n");  // a failed line is skipped
  ::close(fd);
}

void debug_log(const std::string& line) { debug_log_lines({line}); }

void log_debug(const std::string& message) { debug_log("[Yarvo Vue] " + message); }

}  // namespace yarvo

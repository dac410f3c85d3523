#include "base/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/fd.h"
#include "base/file_system.h"

namespace yarvo {
namespace {

std::mutex g_path_mutex;
std::string g_test_path;

// Opens the log for appending. The name is a fixed one in a folder that every user may write to,
// so: never through a symbolic link, never a file of another user, never anything but a
// regular file; a new log is readable by its owner only. No descriptor when the entry must be
// dropped.
Fd open_log() {
  const std::string path = debug_log_path();
  Fd fd(::open(path.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
               0600));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid())
    return Fd();
  return fd;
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
  const Fd fd = open_log();
  if (fd.get() < 0) return;
  for (const std::string& line : lines) {
    const std::string entry = line + "\n";
    write_all(fd.get(), entry.data(), entry.size());  // a line that fails is skipped
  }
}

void debug_log(const std::string& line) { debug_log_lines({line}); }

void log_debug(const std::string& message) { debug_log("[Yarvo Vue] " + message); }

}  // namespace yarvo

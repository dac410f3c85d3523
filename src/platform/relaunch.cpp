#include "platform/relaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/os_error.h"

extern char** environ;

namespace yarvo::platform {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::vector<std::string> split_nul_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string without_deleted_mark(std::string_view exe_link) {
  constexpr std::string_view kMark = " (deleted)";
  if (exe_link.size() > kMark.size() && exe_link.substr(exe_link.size() - kMark.size()) == kMark)
    exe_link.remove_suffix(kMark.size());
  return std::string(exe_link);
}

std::vector<std::string> environment_without(const char* const* environment,
                                             std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (auto e = environment; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (auto n : names) dropped = dropped || n == name;
    if (!dropped) out.emplace_back(entry);
  }
  return out;
}

std::optional<LaunchCommand> own_launch_command(std::initializer_list<std::string_view> drop_env,
                                                std::string& error) {
  LaunchCommand command;
  char link[4096];
  ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0) {
    error = "Cannot find the program file: " + os_error_text(errno);
    return std::nullopt;
  }
  command.executable = without_deleted_mark(std::string_view(link, static_cast<std::size_t>(n)));
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), {});
  command.argv = split_nul_list(cmdline);
  if (command.argv.empty()) {
    error = "Cannot read the program's arguments";
    return std::nullopt;
  }
  command.env = environment_without(environ, drop_env);
  return command;
}

std::optional<std::string> start_after_exit(const LaunchCommand& command) {
  // Everything the child needs is prepared before the fork: after it, only calls that are safe
  // in a copy of a threaded process run.
  std::vector<std::string> argv_texts = command.argv, env_texts = command.env;
  std::vector<char*> argv = pointers(argv_texts), envp = pointers(env_texts);
  const char* executable = command.executable.c_str();
  long open_max = sysconf(_SC_OPEN_MAX);
  const int max_fd = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

  // The child learns of our end when the pipe's last write end closes, which is at our exit
  // (close-on-exec keeps it out of every program we start meanwhile).
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "Cannot restart: " + os_error_text(errno);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    return "Cannot restart: " + os_error_text(e);
  }
  if (pid == 0) {
    // Keep only the standard streams and the pipe (as descriptor 3), so that nothing of ours
    // stays open in the waiting child.
    if (fds[0] != 3) {
      dup2(fds[0], 3);
      if (fds[1] != 3) close(fds[1]);
    }
    if (close_range(4, ~0U, 0) != 0)
      for (int fd = 4; fd < max_fd; ++fd) close(fd);
    for (;;) {
      char byte;
      ssize_t r = read(3, &byte, 1);
      if (r > 0 || (r < 0 && errno == EINTR)) continue;
      break;
    }
    close(3);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    execve(executable, argv.data(), envp.data());
    _exit(127);
  }
  close(fds[0]);
  // fds[1] stays open for the rest of this process's life on purpose.
  return std::nullopt;
}

}  // namespace yarvo::platform

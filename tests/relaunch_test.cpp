// Relaunch: reading our own command and starting a program once this process has ended.
#include "platform/relaunch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace yarvo::platform;

namespace {

TEST(Relaunch, ArgumentListSplitsAtNulKeepingEmptyArguments) {
  using namespace std::string_literals;
  EXPECT_EQ(split_nul_list("prog\0a b\0\0c\0"s), (std::vector<std::string>{"prog", "a b", "", "c"}));
  EXPECT_EQ(split_nul_list("prog"s), std::vector<std::string>{"prog"});
  EXPECT_TRUE(split_nul_list("").empty());
}

TEST(Relaunch, ReplacedProgramFileIsStartedByItsPath) {
  EXPECT_EQ(without_deleted_mark("/opt/yarvo/yarvo-viewer (deleted)"), "/opt/yarvo/yarvo-viewer");
  EXPECT_EQ(without_deleted_mark("/opt/yarvo/yarvo-viewer"), "/opt/yarvo/yarvo-viewer");
  EXPECT_EQ(without_deleted_mark(" (deleted)"), " (deleted)");
}

TEST(Relaunch, EnvironmentDropsOnlyTheNamedVariables) {
  const char* env[] = {"HOME=/h", "WEBKIT_INSPECTOR_SERVER=127.0.0.1:1", "WEBKIT=x",
                       "A=WEBKIT_INSPECTOR_SERVER", nullptr};
  EXPECT_EQ(environment_without(env, {"WEBKIT_INSPECTOR_SERVER"}),
            (std::vector<std::string>{"HOME=/h", "WEBKIT=x", "A=WEBKIT_INSPECTOR_SERVER"}));
}

TEST(Relaunch, OwnCommandIsThisTestProgram) {
  std::string error;
  auto command = own_launch_command({}, error);
  ASSERT_TRUE(command) << error;
  EXPECT_EQ(fs::path(command->executable), fs::canonical("/proc/self/exe"));
  ASSERT_FALSE(command->argv.empty());
  EXPECT_NE(command->argv[0].find("relaunch_test"), std::string::npos);
}

// A child process of this test asks for a script to run after its end; the script records
// whether that process was still running and the arguments it was given.
TEST(Relaunch, CommandStartsOnlyOnceTheProcessHasEnded) {
  yarvo::test::TempDir dir;
  const fs::path marker = dir / "marker";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string me = std::to_string(getpid());
    const std::string script =
        "st=$(grep '^State:' /proc/" + me + "/status 2>/dev/null); "
        "case \"$st\" in ''|*Z*) s=ended ;; *) s=running ;; esac; "
        "echo \"$s $1|$2\" > \"$3\"";
    LaunchCommand command{"/bin/sh", {"sh", "-c", script, "sh", "one two", "", marker.string()},
                          {"PATH=/usr/bin:/bin"}};
    bool ok = !start_after_exit(command);
    usleep(300 * 1000);  // long enough for a script started at once to see us running
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < 500 && yarvo::test::read_text(marker).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(yarvo::test::read_text(marker), "ended one two|\n");
}

}  // namespace

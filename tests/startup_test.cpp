// The setup hook: its two lines on standard output, and the command-line file announced at once
// as "file-open" (the host keeps it for the page until the page listens).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "base/events.h"
#include "platform/vips_runtime.h"

namespace yarvo {
namespace {

TEST(SetupHook, PrintsTheArgumentsAndAnnouncesOnlyTheFirstAtOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string printed;
    std::vector<std::string> announced;
  };
  const std::vector<Case> cases = {
      {{"/bin/yarvo"}, "[Yarvo] Startup args: [\"/bin/yarvo\"]\n", {}},
      {{"/bin/yarvo", "/nowhere/a \"b\".jpg"},
       "[Yarvo] Startup args: [\"/bin/yarvo\", \"/nowhere/a \\\"b\\\".jpg\"]\n"
       "[Yarvo] Opening file from args: /nowhere/a \"b\".jpg\n",
       {"file-open \"/nowhere/a \\\"b\\\".jpg\""}},
      {{"/bin/yarvo", "rel/x.png", "ignored.jpg", "--also"},
       "[Yarvo] Startup args: [\"/bin/yarvo\", \"rel/x.png\", \"ignored.jpg\", \"--also\"]\n"
       "[Yarvo] Opening file from args: rel/x.png\n",
       {"file-open \"rel/x.png\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> emitted;
    set_event_emitter([&](const std::string& name, const std::string& payload) {
      emitted.push_back(name + " " + payload);
    });
    testing::internal::CaptureStdout();
    setup_app(c.args);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Read as the hook returns: the announcement does not wait.
    const std::vector<std::string> at_return = emitted;
    set_event_emitter(nullptr);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(at_return, c.announced) << c.args.size() << " arguments";
  }
  // The image library's start, begun by the hook on a thread of its own, is over before the end.
  imaging::ensure_vips();
}

}  // namespace
}  // namespace yarvo

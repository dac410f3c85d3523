// Events for the page: delivered to a page that listens, and the file to open kept for a page
// that starts listening late, handed over once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/page_events.h"

namespace yarvo::host {
namespace {

// One step of a run: an emission, the page listening or not listening any more, a new document.
struct Step {
  enum Kind { Emit, Listen, Unlisten, Reload } kind;
  std::string name;
  std::string payload;
};

// Plays the steps and answers what reaches the page, as "name payload", in order.
std::vector<std::string> play(const std::vector<Step>& steps) {
  PageEvents events;
  std::vector<std::string> delivered;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Emit:
        if (page_event_emitted(events, s.name, s.payload)) delivered.push_back(s.name + " " + s.payload);
        break;
      case Step::Listen:
        for (const auto& p : page_listens(events, s.name)) delivered.push_back(s.name + " " + p);
        break;
      case Step::Unlisten:
        page_unlistens(events, s.name);
        break;
      case Step::Reload:
        page_replaced(events);
        break;
    }
  }
  return delivered;
}

const Step kFile{Step::Emit, "file-open", "\"/p/a.jpg\""};
const Step kListen{Step::Listen, "file-open", ""};

TEST(PageEvents, TheFileToOpenReachesThePageOnceWhateverTheOrder) {
  const std::vector<std::string> once = {"file-open \"/p/a.jpg\""};
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"listening before the announcement", {kListen, kFile}},
      {"listening after the announcement", {kFile, kListen}},
      // A page that listens late, after other events went by and several of its own listeners
      // (each listener of the page asks again) came in.
      {"listening late",
       {kFile, {Step::Emit, "window-focus", "true"}, {Step::Listen, "window-focus", ""}, kListen,
        kListen, {Step::Emit, "window-focus", "false"}}},
      {"listening, then a new document that listens again", {kFile, {Step::Reload, "", ""}, kListen}},
  };
  for (const auto& [what, steps] : cases) {
    std::vector<std::string> delivered = play(steps);
    std::erase_if(delivered, [](const std::string& d) { return d.rfind("file-open", 0) != 0; });
    EXPECT_EQ(delivered, once) << what;
  }
}

TEST(PageEvents, KeepsOnlyWhatThePageMustNotMissAndDeliversTheRestToListenersAlone) {
  EXPECT_EQ(play({{Step::Emit, "window-focus", "true"}, {Step::Listen, "window-focus", ""}}),
            std::vector<std::string>{});
  EXPECT_EQ(play({{Step::Listen, "window-focus", ""}, {Step::Emit, "window-focus", "true"},
                  {Step::Unlisten, "window-focus", ""}, {Step::Emit, "window-focus", "false"}}),
            std::vector<std::string>{"window-focus true"});
  // Two files announced before the page listens arrive in their order.
  EXPECT_EQ(play({kFile, {Step::Emit, "file-open", "\"/p/b.jpg\""}, kListen}),
            (std::vector<std::string>{"file-open \"/p/a.jpg\"", "file-open \"/p/b.jpg\""}));
  // A document that replaced the listening one has not listened yet: the file waits for it.
  EXPECT_EQ(play({kListen, {Step::Reload, "", ""}, kFile}), std::vector<std::string>{});
}

}  // namespace
}  // namespace yarvo::host

// Run events, the pending file, the debug log and the decoding of file URLs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "base/events.h"
#include "base/utf8.h"
#include "shell/dispatch.h"
#include "shell/file_url.h"
#include "shell/pending_file.h"
#include "shell/run_events.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

TEST(FileUrl, DecodesOnceAndKeepsWhatIsNotAnEscape) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"file:///Users/me/My%20Photo.jpg", "/Users/me/My Photo.jpg"},
      {"file:///a/%2541.jpg", "/a/%41.jpg"},
      {"file:///a/%zz.jpg", "/a/%zz.jpg"},
      {"file:///a/b%4", "/a/b%4"},
      {"file:///a/b%", "/a/b%"},
      {"file:///a/%%41", "/a/%A"},
      {"file:///a/x+y.jpg", "/a/x+y.jpg"},
      {"file:///a/%e2%9c%93%E2%9C%93", "/a/✓✓"},
      {"file:///a%2fb.jpg", "/a/b.jpg"},
      {"file:///a%2Fb.jpg", "/a/b.jpg"},
      {"file:///na%c3%afve.jpg", "/naïve.jpg"},
      {"file:///na%C3%aFve.jpg", "/naïve.jpg"},
      {"file:///a%2g.jpg", "/a%2g.jpg"},
      {"file:///a%G0.jpg", "/a%G0.jpg"},
      {"file:///a%`0.jpg", "/a%`0.jpg"},
      {"file:///a/%FF.jpg", std::nullopt},
      {"file:///a/%C3", std::nullopt},
      {"file:///a/%00b", std::string("/a/\0b", 5)},
      {"file://", ""},
      {"FILE:///a.jpg", std::nullopt},
      {"file:/a.jpg", std::nullopt},
      {"https://example.com/a.jpg", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(file_url_path(url), path) << url;
}

// A broken sequence is replaced as one unit only as far as its bytes could begin a valid
// character. E1 80 is such a start, so it gives one replacement and the following A survives; F4
// 90 is not, so each of its four bytes is replaced separately.
TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xe2\x9c\x93", "\u2713"},
      {"\xe2\x9c", "\uFFFD"},                       // truncated sequence: one replacement
      {"\xe1\x80\x41", "\uFFFD" "A"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},                 // overlong: each byte
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},       // surrogate: each byte
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf0\x9f\x98" "x", "\uFFFD" "x"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(utf8_lossy(bytes), text);
    // Text is valid exactly when the lossy conversion leaves it unchanged, which ties the two
    // functions to each other.
    EXPECT_EQ(is_valid_utf8(bytes), bytes == text);
  }
}

// Points the log at a private folder and records every emitted event.
class RunEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_ / "debug.log";
    set_debug_log_path_for_tests(log_.string());
    // The callback holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    set_event_emitter([this](const std::string& name, const std::string& payload) {
      events_.push_back(name + " " + payload);
    });
    get_pending_file();  // start with nothing pending
    // Fetching the pending file writes a log entry itself, so the log is removed after that call,
    // not before.
    fs::remove(log_);
  }
  void TearDown() override {
    set_event_emitter(nullptr);
    // An empty path ends the override, so later tests find the usual log path again.
    set_debug_log_path_for_tests("");
  }
  // A log that was never created reads as empty text, so tests can compare without checking for
  // the file.
  std::string log_text() const { return fs::exists(log_) ? test::read_text(log_) : ""; }

  test::TempDir dir_;
  fs::path log_;
  std::vector<std::string> events_;
};

RunEvent opened(std::vector<std::string> urls) {
  RunEvent event;
  event.kind = RunEvent::Kind::Opened;
  event.urls = std::move(urls);
  return event;
}

// Every URL of the request is logged, but only the first is decoded, stored and emitted. The event
// payload is a JSON string, hence the quotes around the path.
TEST_F(RunEvents, OpenedRequestStoresAndEmitsTheFirstPath) {
  handle_run_event(opened({"file:///Users/me/My%20Photo.jpg", "file:///other.png"}));
  EXPECT_EQ(log_text(),
            "[Yarvo] Event: Opened (kind 7)\n"
            "[Yarvo] Opened request with 2 URLs\n"
            "[Yarvo] URL: file:///Users/me/My%20Photo.jpg\n"
            "[Yarvo] URL: file:///other.png\n"
            "[Yarvo] Processing URL: file:///Users/me/My%20Photo.jpg\n"
            "[Yarvo] Decoded path: /Users/me/My Photo.jpg\n"
            "[Yarvo] Stored pending file: /Users/me/My Photo.jpg\n");
  EXPECT_EQ(events_, (std::vector<std::string>{"file-open \"/Users/me/My Photo.jpg\""}));
  EXPECT_EQ(get_pending_file(), "/Users/me/My Photo.jpg");
}

TEST_F(RunEvents, UnusableRequestsKeepThePendingPathAndSendNothing) {
  handle_run_event(opened({"file:///kept.jpg"}));
  // The effects of the first request are cleared so that the checks below see just the unusable
  // ones.
  events_.clear();
  fs::remove(log_);
  for (const std::string url : {"file:///a/%FF.jpg", "https://example.com/a.jpg"}) {
    handle_run_event(opened({url}));
  }
  // A request without URLs logs its count and stops there, with no processing line.
  handle_run_event(opened({}));
  EXPECT_EQ(log_text(),
            "[Yarvo] Event: Opened (kind 7)\n"
            "[Yarvo] Opened request with 1 URLs\n"
            "[Yarvo] URL: file:///a/%FF.jpg\n"
            "[Yarvo] Processing URL: file:///a/%FF.jpg\n"
            "[Yarvo] Event: Opened (kind 7)\n"
            "[Yarvo] Opened request with 1 URLs\n"
            "[Yarvo] URL: https://example.com/a.jpg\n"
            "[Yarvo] Processing URL: https://example.com/a.jpg\n"
            "[Yarvo] Event: Opened (kind 7)\n"
            "[Yarvo] Opened request with 0 URLs\n");
  EXPECT_TRUE(events_.empty());
  // None of the three requests may overwrite or clear the path stored earlier.
  EXPECT_EQ(get_pending_file(), "/kept.jpg");
}

TEST_F(RunEvents, OtherEventsAreOnlyLogged) {
  RunEvent ready;
  ready.kind = RunEvent::Kind::Ready;
  RunEvent exit;
  exit.kind = RunEvent::Kind::Exit;
  RunEvent window{RunEvent::Kind::WindowEvent, "main", "CloseRequested", {}};
  for (const RunEvent& event : {ready, window, exit}) handle_run_event(event);
  EXPECT_EQ(log_text(),
            "[Yarvo] Event: Ready (kind 4)\n"
            "[Yarvo] Event: WindowEvent (kind 2) main: CloseRequested\n"
            "[Yarvo] Event: Exit (kind 0)\n");
  EXPECT_TRUE(events_.empty());
}

TEST_F(RunEvents, PendingFileHoldsTheLastPathUntilFetched) {
  handle_run_event(opened({"file:///first.jpg"}));
  // The escapes stand for a quote, a backslash and a line break, characters that the log entry has
  // to escape.
  handle_run_event(opened({"file:///a%22b%5Cc%0A.jpg"}));
  fs::remove(log_);
  // The caller gets the raw path, while the log shows it quoted and escaped, so the line break
  // cannot split the entry in two.
  EXPECT_EQ(get_pending_file(), "/a\"b\\c\n.jpg");
  // Fetching takes the path away, so a second call finds nothing; the earlier first.jpg was
  // replaced, not queued.
  EXPECT_EQ(get_pending_file(), std::nullopt);
  EXPECT_EQ(log_text(),
            "[Yarvo] get_pending_file called, returning: Some(\"/a\\\"b\\\\c\\n.jpg\")\n"
            "[Yarvo] get_pending_file called, returning: None\n");
}

TEST_F(RunEvents, WithoutALogOrAListenerThePathIsStillStored) {
  // The parent folder does not exist, so the log file cannot be created; storing the path must not
  // depend on it.
  set_debug_log_path_for_tests((dir_ / "missing-folder" / "debug.log").string());
  set_event_emitter(nullptr);
  handle_run_event(opened({"file:///x.jpg"}));
  EXPECT_EQ(get_pending_file(), "/x.jpg");
}

// Messages from log_debug get the "[Yarvo Vue] " prefix, while debug_log writes its text as given.
// Both add a line break, and neither escapes the text, so one message may span several lines.
TEST_F(RunEvents, PageMessagesAreWrittenAsReceived) {
  log_debug("");
  log_debug("two\nlines \"quoted\" \\");
  debug_log("[Yarvo] core");
  EXPECT_EQ(log_text(), "[Yarvo Vue] \n[Yarvo Vue] two\nlines \"quoted\" \\\n[Yarvo] core\n");
}

TEST_F(RunEvents, CommandsAnswerNullOrThePendingPath) {
  // Sends a command through the dispatcher as the page would and returns the JSON text of the
  // answer; the command must be known and must answer with JSON.
  const auto call = [](const std::string& name, const std::string& args) {
    CommandRequest request;
    request.name = name;
    request.args = nlohmann::json::parse(args);
    CommandAnswer answer;
    EXPECT_TRUE(dispatch_command(request, answer));
    return std::get<JsonAnswer>(answer).text;
  };
  EXPECT_EQ(call("log_debug", R"({"message":"from the page"})"), "null");
  // Arguments the command does not use are ignored rather than refused.
  EXPECT_EQ(call("get_pending_file", R"({"ignored":1})"), "null");
  handle_run_event(opened({"file:///p/%C3%A9t%C3%A9%20%22x%22.jpg"}));
  EXPECT_EQ(call("get_pending_file", "{}"), "\"/p/été \\\"x\\\".jpg\"");
  EXPECT_EQ(call("get_pending_file", "{}"), "null");
  // The first 27 characters are the 12 of the prefix, the 13 of the message, the line break and
  // the opening bracket of the next entry.
  EXPECT_EQ(log_text().substr(0, 27), "[Yarvo Vue] from the page\n[");
}

TEST_F(RunEvents, LogIsCreatedForItsOwnerOnlyAndAppendedTo) {
  test::write_text(log_, "earlier run\n");
  debug_log("next");
  EXPECT_EQ(log_text(), "earlier run\nnext\n");
  // Removing the file makes the next write create it, which is the case where the mode is chosen.
  fs::remove(log_);
  debug_log("fresh");
  struct stat st;
  ASSERT_EQ(::stat(log_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RunEvents, NeverWritesThroughASymbolicLinkOrIntoAPipe) {
  const fs::path target = dir_ / "target.txt";
  test::write_text(target, "");
  fs::create_symlink(target, log_);
  log_debug("through the link");
  EXPECT_EQ(test::read_text(target), "");
  // The entry is dropped and the link stays as it was, not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(log_));

  fs::remove(log_);
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  log_debug("into the pipe");  // gives up at once instead of waiting for a reader
  EXPECT_TRUE(fs::is_fifo(log_));
}

// The override set by a test wins over the environment variable, and that wins over the fixed
// path.
TEST(DebugLogPath, IsFixedUnlessATestOrTheEnvironmentMovesIt) {
  {
    test::TempHome home;  // points YARVO_DEBUG_LOG into the private home
    EXPECT_EQ(debug_log_path(), home.debug_log().string());
    debug_log("[Yarvo] into the private home");
    EXPECT_EQ(test::read_text(home.debug_log()), "[Yarvo] into the private home\n");
    set_debug_log_path_for_tests("/elsewhere/log");
    EXPECT_EQ(debug_log_path(), "/elsewhere/log");
    // Clears the override before the block ends, because it would otherwise hide the default path
    // checked below.
    set_debug_log_path_for_tests("");
  }
  const char* env = std::getenv("YARVO_DEBUG_LOG");
  // The default can be checked only when the surrounding environment does not move the log; an
  // empty variable counts as unset.
  if (!env || !*env) {
    EXPECT_EQ(debug_log_path(), "/tmp/yarvo-debug.log");
  }
}

TEST_F(RunEvents, DropsEntriesWhenTheLogBelongsToAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  test::write_text(log_, "");
  // The test runs as root here, which could write to the file despite its new owner. The empty log
  // below therefore shows that ownership itself is checked, not just whether the file can be
  // opened.
  ASSERT_EQ(::chown(log_.c_str(), 65534, 65534), 0);
  log_debug("not mine");
  EXPECT_EQ(test::read_text(log_), "");
}

}  // namespace
}  // namespace yarvo

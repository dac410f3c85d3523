// The workers that run command bodies. SerialWorker: one job at a time in the order they were
// queued, answers handed back on the main loop in the same order, and a main loop that keeps
// running while a job is busy. CommandLanes: the edits in order, the reads beside them, and every
// command on a file in order with the edits of that file.
#include "host/serial_worker.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace yarvo;
using yarvo::host::CommandLanes;
using yarvo::host::SerialWorker;
using yarvo::host::waits_for;

namespace {

std::string text_of(const CommandAnswer& answer) {
  if (auto* json = std::get_if<JsonAnswer>(&answer)) return json->text;
  if (auto* refusal = std::get_if<Refusal>(&answer)) return "refused: " + refusal->text;
  return "bytes";
}

// Runs the default main context until `done` holds.
void run_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Queues 60 jobs through `post` (job number, work, completion), early ones taking longer than
// later ones so that a pool would finish them out of order, and expects them to run one at a time
// and be answered in the order they were queued.
void expect_one_at_a_time_in_order(
    const std::function<void(int, SerialWorker::Work, SerialWorker::Done)>& post) {
  std::atomic<int> running{0}, most_at_once{0};
  std::vector<std::string> answers;
  constexpr int kJobs = 60;
  for (int i = 0; i < kJobs; ++i) {
    post(
        i,
        [&, i]() -> CommandAnswer {
          int now = ++running;
          most_at_once = std::max(most_at_once.load(), now);
          std::this_thread::sleep_for(std::chrono::microseconds((kJobs - i) * 50));
          --running;
          return JsonAnswer{std::to_string(i)};
        },
        [&](CommandAnswer a) { answers.push_back(text_of(a)); });
  }
  run_until([&] { return answers.size() == kJobs; });
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(answers[i], std::to_string(i));
  EXPECT_EQ(most_at_once.load(), 1);
}

TEST(SerialWorker, AnswersComeBackInTheOrderTheJobsWereQueued) {
  SerialWorker worker("test-order");
  expect_one_at_a_time_in_order([&](int, SerialWorker::Work work, SerialWorker::Done done) {
    worker.post(std::move(work), std::move(done));
  });
}

TEST(SerialWorker, JobsQueuedFromSeveralThreadsKeepEachThreadsOrderAndNeverOverlap) {
  SerialWorker worker("test-threads");
  std::atomic<int> running{0}, overlaps{0};
  std::vector<std::string> answers;
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        worker.post(
            [&, t, i]() -> CommandAnswer {
              if (++running > 1) ++overlaps;
              std::this_thread::yield();
              --running;
              return JsonAnswer{std::to_string(t) + ":" + std::to_string(i)};
            },
            [&](CommandAnswer a) { answers.push_back(text_of(a)); });
    });
  }
  for (auto& s : senders) s.join();
  run_until([&] { return answers.size() == kThreads * kEach; });
  EXPECT_EQ(overlaps.load(), 0);
  std::vector<int> next(kThreads, 0);
  for (const auto& a : answers) {
    const int t = std::stoi(a.substr(0, a.find(':')));
    EXPECT_EQ(a, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
}

TEST(SerialWorker, TheMainLoopRunsWhileAJobIsBusy) {
  SerialWorker worker("test-busy");
  std::promise<void> latch;
  std::shared_future<void> opened = latch.get_future().share();
  std::vector<std::string> events;
  worker.post(
      [opened]() -> CommandAnswer {
        // Opened only by an idle callback of the main loop; the bound keeps a broken worker
        // (one running on the main loop) from hanging the test forever.
        if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
          return Refusal{"the main loop never ran"};
        return JsonAnswer{"\"slow\""};
      },
      [&](CommandAnswer a) { events.push_back(text_of(a)); });
  g_idle_add(
      [](gpointer data) -> gboolean {
        static_cast<std::promise<void>*>(data)->set_value();
        return G_SOURCE_REMOVE;
      },
      &latch);
  run_until([&] { return !events.empty(); });
  EXPECT_EQ(events, std::vector<std::string>{"\"slow\""});
}

TEST(SerialWorker, AJobThatThrowsIsRefusedWithItsTextAndTheNextOneStillRuns) {
  SerialWorker worker("test-throw");
  std::vector<std::string> answers;
  worker.post([]() -> CommandAnswer { throw std::runtime_error("out of luck"); },
              [&](CommandAnswer a) { answers.push_back(text_of(a)); });
  worker.post([]() -> CommandAnswer { return JsonAnswer{"null"}; },
              [&](CommandAnswer a) { answers.push_back(text_of(a)); });
  run_until([&] { return answers.size() == 2; });
  EXPECT_EQ(answers, (std::vector<std::string>{"refused: out of luck", "null"}));
}

// Held by the jobs queued behind a running one: lets the running job go once they have been
// dropped (and destroyed).
struct ReleaseWhenDropped {
  explicit ReleaseWhenDropped(std::promise<void>* p) : promise(p) {}
  ~ReleaseWhenDropped() { promise->set_value(); }
  std::promise<void>* promise;
};

TEST(SerialWorker, EndingLetsTheRunningJobFinishAndDropsTheRest) {
  std::atomic<int> ran{0};
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  {
    SerialWorker worker("test-end");
    worker.post(
        [&]() -> CommandAnswer {
          started.set_value();
          released.wait();
          ++ran;
          return JsonAnswer{"null"};
        },
        [](CommandAnswer) {});
    auto guard = std::make_shared<ReleaseWhenDropped>(&release);
    for (int i = 0; i < 5; ++i)
      worker.post([&ran, guard]() -> CommandAnswer { ++ran; return JsonAnswer{"null"}; }, [](CommandAnswer) {});
    guard.reset();
    started.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 1);
  // The running job's completion was posted to the main loop; running it delivers it harmlessly.
  while (g_main_context_iteration(nullptr, FALSE)) {}
}

CommandAccess edit_of(std::vector<std::string> files) { return {CommandKind::Edit, std::move(files)}; }
CommandAccess read_of(std::vector<std::string> files) { return {CommandKind::Read, std::move(files)}; }

TEST(CommandLanes, AJobWaitsForTheEarlierEditsAndChangesOfItsFilesOnly) {
  struct Case {
    const char* what;
    CommandAccess earlier, later;
    bool waits;
  };
  const Case cases[] = {
      {"edit, then a read of its file", edit_of({"/p", "/p/a.png"}), read_of({"/p/a.png"}), true},
      {"edit, then a read of another file", edit_of({"/p", "/p/a.png"}), read_of({"/p/b.png"}), false},
      {"edit, then a read of a list holding its file", edit_of({"/p", "/p/a.png"}),
       read_of({"/p/0.png", "/p/a.png", "/p/z.png"}), true},
      {"edit, then a listing of its folder", edit_of({"/p", "/p/a.png"}), read_of({"/p"}), true},
      {"edit, then a read of nothing", edit_of({"/p", "/p/a.png"}), read_of({}), false},
      {"edit, then an edit of another file", edit_of({"/p/a.png"}), edit_of({"/q/b.png"}), true},
      {"edit of nothing, then an edit", edit_of({}), edit_of({"/q/b.png"}), true},
      {"read, then an edit of its file", read_of({"/p/a.png"}), edit_of({"/p", "/p/a.png"}), true},
      {"read, then an edit of another file", read_of({"/p/a.png"}), edit_of({"/q", "/q/b.png"}), false},
      {"read, then a read of the same file", read_of({"/p/a.png"}), read_of({"/p/a.png"}), false},
      {"store changed, then read", {CommandKind::Change, {"store"}}, read_of({"store"}), true},
      {"store read, then changed", read_of({"store"}), {CommandKind::Change, {"store"}}, true},
      {"store changed, then an edit", {CommandKind::Change, {"store"}}, edit_of({"/p/a.png"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(waits_for(c.later, c.earlier), c.waits) << c.what;
}

// An edit that runs until the test opens its latch (bounded, so that a lane which never lets the
// test open it fails instead of hanging).
struct LongEdit {
  std::promise<void> latch;
  std::shared_future<void> opened = latch.get_future().share();
  CommandLanes::Work work(std::string& file_text) {
    return [this, &file_text]() -> CommandAnswer {
      if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return Refusal{"the latch was never opened"};
      file_text = "edited";
      return JsonAnswer{"\"edit\""};
    };
  }
};

TEST(CommandLanes, AReadOfAnotherFileIsAnsweredWhileALongEditRuns) {
  CommandLanes lanes("test-edits", "test-reads");
  LongEdit edit;
  std::string file_text = "original";
  std::vector<std::string> answers;
  lanes.post(edit_of({"/p", "/p/a.png"}), edit.work(file_text), [&](CommandAnswer a) { answers.push_back(text_of(a)); });
  lanes.post(
      read_of({"/p/b.png"}), []() -> CommandAnswer { return JsonAnswer{"\"read\""}; },
      [&](CommandAnswer a) {
        answers.push_back(text_of(a));
        edit.latch.set_value();  // the edit ends only once the read has been answered
      });
  run_until([&] { return answers.size() == 2; });
  EXPECT_EQ(answers, (std::vector<std::string>{"\"read\"", "\"edit\""}));
}

TEST(CommandLanes, CommandsOnTheEditedFileWaitForTheEditAndAreAnsweredAfterIt) {
  CommandLanes lanes("test-edits", "test-reads");
  LongEdit edit;
  std::string file_text = "original";
  std::vector<std::string> answers;
  std::atomic<int> ran_on_edited{0};
  bool answered_off_main = false;
  const auto main_thread = std::this_thread::get_id();
  auto note = [&](CommandAnswer a) {
    answered_off_main = answered_off_main || std::this_thread::get_id() != main_thread;
    answers.push_back(text_of(a));
  };
  lanes.post(edit_of({"/p", "/p/a.png"}), edit.work(file_text), note);
  // Queued after the edit: the edited file, a list holding it, and its folder wait for it ...
  auto reads_edited = [&](std::string name) {
    return [&, name]() -> CommandAnswer {
      ++ran_on_edited;
      return JsonAnswer{name + ":" + file_text};
    };
  };
  lanes.post(read_of({"/p/a.png"}), reads_edited("bytes"), note);
  lanes.post(read_of({"/p/0.png", "/p/a.png"}), reads_edited("thumbnails"), note);
  lanes.post(read_of({"/p"}), reads_edited("listing"), note);
  // ... another file and the debug log do not.
  lanes.post(read_of({"/p/b.png"}), []() -> CommandAnswer { return JsonAnswer{"other"}; }, note);
  lanes.post(read_of({}), []() -> CommandAnswer { return JsonAnswer{"log"}; }, note);
  run_until([&] { return answers.size() >= 2; });
  EXPECT_EQ(answers, (std::vector<std::string>{"other", "log"}));
  EXPECT_EQ(ran_on_edited.load(), 0);
  edit.latch.set_value();
  run_until([&] { return answers.size() == 6; });
  EXPECT_EQ(answers, (std::vector<std::string>{"other", "log", "\"edit\"", "bytes:edited",
                                               "thumbnails:edited", "listing:edited"}));
  EXPECT_FALSE(answered_off_main);
}

TEST(CommandLanes, EditsOfDifferentFilesRunOneAtATimeInTheOrderTheyWereQueued) {
  CommandLanes lanes("test-edits", "test-reads");
  expect_one_at_a_time_in_order([&](int i, SerialWorker::Work work, SerialWorker::Done done) {
    lanes.post(edit_of({"/p/" + std::to_string(i) + ".png"}), std::move(work), std::move(done));
  });
}

TEST(CommandLanes, AnEditWaitsForTheEarlierReadOfItsFile) {
  CommandLanes lanes("test-edits", "test-reads");
  std::promise<void> read_started;
  LongEdit read_latch;  // holds the read instead of an edit
  std::string file_text = "original";
  std::vector<std::string> answers;
  auto note = [&](CommandAnswer a) { answers.push_back(text_of(a)); };
  lanes.post(
      read_of({"/p/a.png"}),
      [&]() -> CommandAnswer {
        read_started.set_value();
        read_latch.opened.wait();
        return JsonAnswer{"read:" + file_text};
      },
      note);
  read_started.get_future().wait();
  lanes.post(edit_of({"/p", "/p/a.png"}), [&]() -> CommandAnswer { file_text = "edited"; return JsonAnswer{"edit"}; }, note);
  // An edit of another file queued behind it waits too: the edits keep their order.
  lanes.post(edit_of({"/q", "/q/b.png"}), []() -> CommandAnswer { return JsonAnswer{"other edit"}; }, note);
  read_latch.latch.set_value();
  run_until([&] { return answers.size() == 3; });
  EXPECT_EQ(answers, (std::vector<std::string>{"read:original", "edit", "other edit"}));
}

TEST(CommandLanes, EndingLetsTheRunningJobFinishAndDropsTheWaitingOnes) {
  std::atomic<int> ran{0};
  std::promise<void> started;
  LongEdit edit;
  std::string file_text;
  {
    CommandLanes lanes("test-edits", "test-reads");
    lanes.post(
        edit_of({"/p/a.png"}),
        [&]() -> CommandAnswer {
          started.set_value();
          ++ran;
          return edit.work(file_text)();
        },
        [](CommandAnswer) {});
    auto guard = std::make_shared<ReleaseWhenDropped>(&edit.latch);
    auto waiting = [&ran, guard]() -> CommandAnswer { ++ran; return JsonAnswer{"null"}; };
    lanes.post(read_of({"/p/a.png"}), waiting, [](CommandAnswer) {});
    lanes.post(edit_of({"/p/b.png"}), waiting, [](CommandAnswer) {});
    guard.reset();
    started.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(file_text, "edited");
  // The running edit's completion was posted to the main loop; running it delivers it harmlessly.
  while (g_main_context_iteration(nullptr, FALSE)) {}
}

}  // namespace

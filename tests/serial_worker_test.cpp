// The worker that runs command bodies: one job at a time in the order they were queued, answers
// handed back on the main loop in the same order, and a main loop that keeps running while a job
// is busy.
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
using yarvo::host::SerialWorker;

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

TEST(SerialWorker, AnswersComeBackInTheOrderTheJobsWereQueued) {
  SerialWorker worker("test-order");
  std::atomic<int> running{0}, most_at_once{0};
  std::vector<std::string> answers;
  constexpr int kJobs = 60;
  for (int i = 0; i < kJobs; ++i) {
    worker.post(
        [&, i]() -> CommandAnswer {
          int now = ++running;
          most_at_once = std::max(most_at_once.load(), now);
          // Early jobs take longer than later ones: a pool would finish them out of order.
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

TEST(SerialWorker, EndingLetsTheRunningJobFinishAndDropsTheRest) {
  // Lets the running job go once the jobs behind it have been dropped (and destroyed).
  struct ReleaseWhenDropped {
    explicit ReleaseWhenDropped(std::promise<void>* p) : promise(p) {}
    ~ReleaseWhenDropped() { promise->set_value(); }
    std::promise<void>* promise;
  };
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

}  // namespace

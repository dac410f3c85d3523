// One worker thread that runs jobs one at a time in the order they were queued. Each job's
// completion runs afterwards on the main loop (GLib's default main context), in the same order,
// so the main loop only routes requests and finishes answers while the work happens elsewhere.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/bridge_types.h"

namespace yarvo::host {

class SerialWorker {
 public:
  using Work = std::function<CommandAnswer()>;
  using Done = std::function<void(CommandAnswer)>;

  // The thread starts with the first job.
  explicit SerialWorker(std::string thread_name);
  // Lets the running job finish (its completion is still posted), drops the jobs that have not
  // started, and joins: a program that quits does not wait for work nobody will see.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread. `work` runs on the worker; an exception from it becomes a refusal with its text.
  // `done` receives the answer on the main loop.
  void post(Work work, Done done);

 private:
  struct Job {
    Work work;
    Done done;
  };
  void run();

  std::string name_;
  std::mutex mutex_;  // guards jobs_, stopping_ and the thread's start
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace yarvo::host

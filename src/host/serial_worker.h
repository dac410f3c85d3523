// Worker threads that run jobs off the main loop and finish each job's answer on the main loop
// (GLib's default main context), so the main loop only routes requests and finishes answers while
// the work happens elsewhere: SerialWorker, one thread running its jobs one at a time in the order
// they were queued; CommandLanes, the command bodies on an edit lane and a read lane.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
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

// True when a command must wait for an earlier one that has not finished: both are edits, or
// they share a file and one of them changes files. Each access's files are sorted.
bool waits_for(const CommandAccess& later, const CommandAccess& earlier);

// The command bodies on two threads. The edit lane runs the edits (CommandKind::Edit) one at a
// time in the order they were queued. The read lane runs every other command, in the order they
// were queued except that one waiting for its files is passed by those behind it. Whatever its
// lane, a job starts only after every earlier job that changes one of its files, and a job that
// changes files only after every earlier job on them; so a read of a file never waits behind an
// edit of another one, and every command on a file keeps its order with the edits of that file.
// A job's completion is posted to the main loop before a job waiting for it can start, so the
// answers on one file come back in the order its commands were queued (answers on different files
// may come back in any order).
class CommandLanes {
 public:
  using Work = SerialWorker::Work;
  using Done = SerialWorker::Done;

  // Each lane's thread (named `edit_thread`, `read_thread`) starts with its first job.
  CommandLanes(std::string edit_thread, std::string read_thread);
  // Lets the running jobs finish (their completions are still posted), drops the jobs that have
  // not started, and joins.
  ~CommandLanes();
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;

  // Any thread. `work` runs on the lane of `access.kind` once the earlier jobs on its files are
  // through; an exception from it becomes a refusal with its text. `done` receives the answer on
  // the main loop.
  void post(CommandAccess access, Work work, Done done);

 private:
  struct Job {
    CommandAccess access;  // its files sorted, each once
    Work work;
    Done done;
    bool running = false;
  };
  using Jobs = std::list<Job>;
  void run(bool edit_lane);
  Jobs::iterator next_job(bool edit_lane);

  std::string names_[2];  // the edit lane's thread, the read lane's
  std::mutex mutex_;      // guards jobs_, stopping_ and the threads' start
  std::condition_variable wake_;
  Jobs jobs_;  // waiting and running, in the order they were queued
  bool stopping_ = false;
  std::thread threads_[2];
};

}  // namespace yarvo::host

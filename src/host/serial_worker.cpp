#include "host/serial_worker.h"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>

namespace yarvo::host {
namespace {

struct Completion {
  SerialWorker::Done done;
  CommandAnswer answer;
};

gboolean complete_on_main(gpointer data) {
  std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
  completion->done(std::move(completion->answer));
  return G_SOURCE_REMOVE;
}

CommandAnswer run_guarded(const SerialWorker::Work& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Refusal{e.what()};
  } catch (...) {
    return Refusal{"internal error"};
  }
}

// Runs `work` and posts its answer to `done` on the main loop. Idle sources of one priority are
// dispatched in the order they were added, so completions posted one after another keep that
// order.
void run_and_post(const SerialWorker::Work& work, SerialWorker::Done done) {
  auto* completion = new Completion{std::move(done), run_guarded(work)};
  g_idle_add_full(G_PRIORITY_DEFAULT, complete_on_main, completion, nullptr);
}

// A thread running `body`, named `name` (the system keeps 15 characters).
std::thread named_thread(const std::string& name, std::function<void()> body) {
  std::thread thread(std::move(body));
  pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
  return thread;
}

bool on_edit_lane(const CommandAccess& access) { return access.kind == CommandKind::Edit; }
bool changes_files(const CommandAccess& access) { return access.kind != CommandKind::Read; }

// True when the sorted lists share a file: each file of the shorter looked up in the longer.
bool share_a_file(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto& shorter = a.size() <= b.size() ? a : b;
  const auto& longer = a.size() <= b.size() ? b : a;
  return std::any_of(shorter.begin(), shorter.end(), [&](const std::string& file) {
    return std::binary_search(longer.begin(), longer.end(), file);
  });
}

}  // namespace

bool waits_for(const CommandAccess& later, const CommandAccess& earlier) {
  if (on_edit_lane(later) && on_edit_lane(earlier)) return true;
  return (changes_files(later) || changes_files(earlier)) && share_a_file(later.files, earlier.files);
}

SerialWorker::SerialWorker(std::string thread_name) : name_(std::move(thread_name)) {}

SerialWorker::~SerialWorker() {
  {
    std::deque<Job> dropped;
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }  // the dropped jobs are gone before the running one is waited for
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(Work work, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(work), std::move(done)});
    if (!thread_.joinable()) thread_ = named_thread(name_, [this] { run(); });
  }
  wake_.notify_one();
}

void SerialWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    run_and_post(job.work, std::move(job.done));
    lock.lock();
  }
}

CommandLanes::CommandLanes(std::string edit_thread, std::string read_thread)
    : names_{std::move(edit_thread), std::move(read_thread)} {}

CommandLanes::~CommandLanes() {
  {
    Jobs dropped;
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto job = jobs_.begin(); job != jobs_.end();) {
      auto next = std::next(job);
      if (!job->running) dropped.splice(dropped.end(), jobs_, job);
      job = next;
    }
  }  // the dropped jobs are gone before the running ones are waited for
  wake_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void CommandLanes::post(CommandAccess access, Work work, Done done) {
  std::sort(access.files.begin(), access.files.end());
  access.files.erase(std::unique(access.files.begin(), access.files.end()), access.files.end());
  const bool edit_lane = on_edit_lane(access);
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(access), std::move(work), std::move(done)});
    std::thread& thread = threads_[edit_lane ? 0 : 1];
    if (!thread.joinable()) thread = named_thread(names_[edit_lane ? 0 : 1], [this, edit_lane] { run(edit_lane); });
  }
  wake_.notify_all();
}

// The lane's first job that may start now. The edits start in the order they were queued; on
// the read lane a job waiting for its files is passed.
CommandLanes::Jobs::iterator CommandLanes::next_job(bool edit_lane) {
  for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
    if (job->running || on_edit_lane(job->access) != edit_lane) continue;
    const bool free = std::none_of(jobs_.begin(), job, [&](const Job& earlier) {
      return waits_for(job->access, earlier.access);
    });
    if (free) return job;
    if (edit_lane) break;
  }
  return jobs_.end();
}

void CommandLanes::run(bool edit_lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Jobs::iterator job;
    wake_.wait(lock, [&] { return stopping_ || (job = next_job(edit_lane)) != jobs_.end(); });
    if (stopping_) return;
    job->running = true;
    Work work = std::move(job->work);
    Done done = std::move(job->done);
    lock.unlock();
    // Posted before the job leaves the list: a job waiting for it is answered after it.
    run_and_post(work, std::move(done));
    work = nullptr;
    lock.lock();
    jobs_.erase(job);
    wake_.notify_all();
  }
}

}  // namespace yarvo::host

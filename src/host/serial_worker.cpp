#include "host/serial_worker.h"

#include <glib.h>
#include <pthread.h>

#include <exception>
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

}  // namespace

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
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
      pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
    }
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
    auto* completion = new Completion{std::move(job.done), run_guarded(job.work)};
    // Idle sources of one priority are dispatched in the order they were added, so the
    // completions keep the order of the jobs.
    g_idle_add_full(G_PRIORITY_DEFAULT, complete_on_main, completion, nullptr);
    lock.lock();
  }
}

}  // namespace yarvo::host

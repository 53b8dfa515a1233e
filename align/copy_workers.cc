#include "align/copy_workers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace corvata {

unsigned CopyWorkers::WorkerCount(Platform& platform) {
  return std::clamp(platform.UsableProcessors(), 1u, kMaxWorkers);
}

CopyWorkers::CopyWorkers(unsigned workers) : workers_(std::max(workers, 1u)) {
  try {
    for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back(&CopyWorkers::Work, this);
  } catch (const std::system_error&) {
    // Fewer threads than asked for, or none: Submit runs the jobs itself when none started.
  }
  if (!threads_.empty()) workers_ = static_cast<unsigned>(threads_.size());
}

CopyWorkers::~CopyWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t CopyWorkers::InFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

bool CopyWorkers::HasRoom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_ < std::size_t{2} * workers_;
}

CopyWorkers::Done CopyWorkers::RunJob(Queued& queued) {
  Done done{queued.index, nullptr};
  try {
    queued.job();
  } catch (...) {
    done.thrown = std::current_exception();
  }
  return done;
}

void CopyWorkers::Submit(std::size_t index, Job job) {
  Queued queued{index, std::move(job)};
  if (threads_.empty()) {
    Done done = RunJob(queued);
    std::lock_guard<std::mutex> lock(mutex_);
    ++inFlight_;
    done_.push_back(std::move(done));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++inFlight_;
    waiting_.push_back(std::move(queued));
  }
  queued_.notify_one();
}

void CopyWorkers::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    // Whatever was handed over runs, even when the end is near: a copy is never left half done.
    if (waiting_.empty()) return;
    Queued queued = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    Done done = RunJob(queued);
    queued.job = nullptr;  // what the job held goes before the caller hears of its end
    lock.lock();
    done_.push_back(std::move(done));
    ended_.notify_all();
  }
}

std::vector<CopyWorkers::Done> CopyWorkers::TakeDone(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (done_.empty() && inFlight_ > 0 && wait.count() > 0) {
    ended_.wait_for(lock, wait, [this] { return !done_.empty(); });
  }
  std::vector<Done> taken;
  taken.swap(done_);
  inFlight_ -= taken.size();
  return taken;
}

std::vector<CopyWorkers::Done> CopyWorkers::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [this] { return done_.size() == inFlight_; });
  std::vector<Done> taken;
  taken.swap(done_);
  inFlight_ = 0;
  return taken;
}

}  // namespace corvata

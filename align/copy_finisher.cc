#include "align/copy_finisher.h"

#include <system_error>
#include <utility>

namespace corvata {

CopyFinisher::CopyFinisher(Platform& platform, std::size_t maxCopies, std::uint64_t maxBytes,
                           bool inBackground)
    : platform_(platform), maxCopies_(maxCopies < 1 ? 1 : maxCopies), maxBytes_(maxBytes) {
  if (!inBackground) return;
  try {
    thread_ = std::thread(&CopyFinisher::Run, this);
  } catch (const std::system_error&) {
    // No thread: Add finishes each copy at once, as an unhurried transfer would.
  }
}

CopyFinisher::~CopyFinisher() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // A copy that no thread took (only when none could be started) is finished here.
  for (Item& item : waiting_) {
    if (item.error == 0) item.copy.Finish();
  }
}

bool CopyFinisher::Full() const {
  // Failures hold nothing: only copies count.
  if (waitingCopies_ == 0) return false;
  return waitingCopies_ >= maxCopies_ || waitingBytes_ >= maxBytes_;
}

void CopyFinisher::Add(std::size_t index, PendingCopy copy) {
  if (!thread_.joinable()) {
    ErrorCode error = copy.Finish();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back({index, error});
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !Full(); });
  waitingBytes_ += copy.size();
  ++waitingCopies_;
  waiting_.push_back({index, 0, std::move(copy)});
  changed_.notify_all();
}

void CopyFinisher::AddFailed(std::size_t index, ErrorCode error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable() || (waiting_.empty() && !busy_)) {
    finished_.push_back({index, error});
    return;
  }
  waiting_.push_back({index, error, PendingCopy{}});
  changed_.notify_all();
}

std::vector<CopyFinisher::Finished> CopyFinisher::TakeFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(finished_, {});
}

std::vector<CopyFinisher::Finished> CopyFinisher::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.empty() && !busy_; });
  return std::exchange(finished_, {});
}

void CopyFinisher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // What is handed over before the end is finished before the thread ends.
    changed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    busy_ = true;
    Item& item = waiting_.front();
    ErrorCode error = item.error;
    if (error == 0) {
      lock.unlock();
      error = item.copy.Finish();
      lock.lock();
    }
    finished_.push_back({item.index, error});
    if (item.error == 0) {
      waitingBytes_ -= item.copy.size();
      --waitingCopies_;
    }
    waiting_.pop_front();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace corvata

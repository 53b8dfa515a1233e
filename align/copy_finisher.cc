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

CopyFinisher::Written CopyFinisher::HashOf(const PendingCopy& copy) {
  Written written;
  written.error = copy.HashWritten(&written.hash, &written.size);
  return written;
}

// Finishes item's copy, after the check of what it wrote when something is expected of it.
CopyFinisher::Finished CopyFinisher::Complete(Item& item) {
  if (item.expected) {
    const Written written = item.hashing.valid() ? item.hashing.get() : HashOf(item.copy);
    // Abandoned by moving it out: the item keeps its size, which the queue's count needs.
    if (written.error != 0) {
      PendingCopy abandoned(std::move(item.copy));
      return {item.index, written.error};
    }
    if (written.hash != item.expected->hash || written.size != item.expected->size) {
      PendingCopy abandoned(std::move(item.copy));
      return {item.index, 0, true};
    }
  }
  return {item.index, item.copy.Finish()};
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
    if (item.error == 0) Complete(item);
  }
}

bool CopyFinisher::Full() const {
  // Failures hold nothing: only copies count.
  if (waitingCopies_ == 0) return false;
  return waitingCopies_ >= maxCopies_ || waitingBytes_ >= maxBytes_;
}

void CopyFinisher::Add(std::size_t index, PendingCopy copy,
                       std::optional<ExpectedContent> expected) {
  if (!thread_.joinable()) {
    Item item{index, 0, std::move(copy), expected, {}};
    Finished done = Complete(item);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(done);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !Full(); });
  waitingBytes_ += copy.size();
  ++waitingCopies_;
  waiting_.push_back({index, 0, std::move(copy), expected, {}});
  if (expected) {
    // The item stays where it is in the queue (a deque's elements do not move as it grows or
    // shrinks at its ends), and nothing else touches its copy until the hash is taken.
    Item& added = waiting_.back();
    try {
      added.hashing = std::async(std::launch::async, [&copy = added.copy] { return HashOf(copy); });
    } catch (const std::system_error&) {
      // No thread: the copy is hashed when its turn comes.
    }
  }
  changed_.notify_all();
}

void CopyFinisher::AddFailed(std::size_t index, ErrorCode error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable() || (waiting_.empty() && !busy_)) {
    finished_.push_back({index, error});
    return;
  }
  waiting_.push_back({index, error, PendingCopy{}, std::nullopt, {}});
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
    Finished done{item.index, item.error};
    if (item.error == 0) {
      lock.unlock();
      done = Complete(item);
      lock.lock();
    }
    finished_.push_back(done);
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

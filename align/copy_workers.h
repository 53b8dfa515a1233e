// Copies on several threads at once: a first deployment without pauses goes at the speed of the
// disk only when several files are read, written and waited for side by side. Each job (a whole
// copy: read once, checked, written, made durable, and named when it is not staged) runs on a
// worker to its end; the thread that handed it over alone hears that it is done, and alone tells
// the front end. The transfer hands its copies over here when it pauses before none; the jobs
// are whole copies of any kind, so a staged run can hand its files over the same way.
#ifndef CORVATA_ALIGN_COPY_WORKERS_H_
#define CORVATA_ALIGN_COPY_WORKERS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/forwarding_platform.h"
#include "platform/platform.h"

namespace corvata {

// How long the thread that hands copies over waits for a worker before it turns to the user
// interface.
inline constexpr std::chrono::milliseconds kWorkerWait(50);

// The platform as the workers see it: a stop request does not break off a copy in flight, which
// runs to its end; the thread that hands them over starts no more.
class FinishingPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  bool StopRequested() override { return false; }
};

class CopyWorkers {
 public:
  // More than this many copies in flight only queue up on one disk, and each holds a buffer.
  static constexpr unsigned kMaxWorkers = 8;
  // As many workers as the processors the process may use, between 1 and kMaxWorkers.
  static unsigned WorkerCount(Platform& platform);

  // A job runs on a worker; what it leaves for the caller it writes where only it writes, which
  // the caller reads once the job's index comes back from TakeDone.
  using Job = std::function<void()>;
  // The index of a job that ended, and what it threw, if anything.
  struct Done {
    std::size_t index;
    std::exception_ptr thrown;
  };

  // Starts workers threads (at least 1); with none to be had, each job runs as it is handed over.
  explicit CopyWorkers(unsigned workers);
  CopyWorkers(const CopyWorkers&) = delete;
  CopyWorkers& operator=(const CopyWorkers&) = delete;
  // Lets every job handed over run to its end, then ends the threads: nothing is left half done.
  ~CopyWorkers();

  unsigned workers() const { return workers_; }
  // Jobs handed over whose end the caller has not taken yet.
  std::size_t InFlight() const;
  // True while a job handed over now would start at once or nearly: a few wait behind the
  // workers, so that none of them idles, and no more, so that the caller stays close behind.
  bool HasRoom() const;
  // Hands over job; never waits.
  void Submit(std::size_t index, Job job);
  // The jobs that ended since the last call, in the order they ended; when none has and some
  // are in flight, waits up to wait for one first.
  std::vector<Done> TakeDone(std::chrono::milliseconds wait);
  // Waits until every job handed over has ended, then returns what TakeDone would.
  std::vector<Done> Drain();

 private:
  struct Queued {
    std::size_t index;
    Job job;
  };
  void Work();
  static Done RunJob(Queued& queued);

  unsigned workers_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;  // a job to take, or the end
  std::condition_variable ended_;   // a job ended
  std::deque<Queued> waiting_;
  std::vector<Done> done_;
  std::size_t inFlight_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: they start once everything above is ready
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_COPY_WORKERS_H_

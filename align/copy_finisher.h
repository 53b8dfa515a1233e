// Finishing copies while the transfer goes on: a copy whose data is written (StartCopy) waits on
// one thread of its own for the disk and takes the target's place there (PendingCopy::Finish),
// while the transfer pauses and copies the next file; one that must hold a listed hash is
// hashed first, on a thread of its own. Copies finish strictly in the order they
// were handed over, and the queue is small, so that what the transfer reports stays close
// behind what it does.
#ifndef CORVATA_ALIGN_COPY_FINISHER_H_
#define CORVATA_ALIGN_COPY_FINISHER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "align/replace_file.h"
#include "fingerprint/file_hash.h"
#include "platform/platform.h"

namespace corvata {

// What a copy must have written before it may take the target's place: a listed hash and size.
struct ExpectedContent {
  FileHash hash{};
  std::uint64_t size = 0;
};

class CopyFinisher {
 public:
  // What became of the copy handed over with index: 0 in place, or the error; differs when it
  // was not put in place because what it wrote is not what was expected of it.
  struct Finished {
    std::size_t index;
    ErrorCode error;
    bool differs = false;
  };

  static constexpr std::size_t kDefaultCopies = 2;
  // For copies that are hashed before they are put in place: a hash takes longer than a copy
  // through the page cache, so a few more wait, each hashed on its own thread meanwhile.
  static constexpr std::size_t kDefaultHashedCopies = 4;
  static constexpr std::uint64_t kDefaultBytes = std::uint64_t{256} << 20;

  // At most maxCopies copies, or copies of at most maxBytes in all (one always fits), wait at
  // a time. platform must accept calls from the finishing thread while its caller goes on; the
  // system's does. With inBackground false, or without a thread to be had, copies are finished
  // as they are handed over.
  explicit CopyFinisher(Platform& platform, std::size_t maxCopies = kDefaultCopies,
                        std::uint64_t maxBytes = kDefaultBytes, bool inBackground = true);
  CopyFinisher(const CopyFinisher&) = delete;
  CopyFinisher& operator=(const CopyFinisher&) = delete;
  // Finishes what is still waiting (nothing is ever left half done) and ends the thread.
  ~CopyFinisher();

  // Hands over a started copy; waits first while the queue is full. With expected, what the
  // copy wrote is read back and hashed before the copy takes the target's place, on a thread of
  // its own that starts at once (so that the copies waiting are hashed side by side, while the
  // caller goes on), and a copy that differs is abandoned; a read-back that fails fails it.
  void Add(std::size_t index, PendingCopy copy,
           std::optional<ExpectedContent> expected = std::nullopt);
  // Records a copy that failed before it could be handed over, so that it is reported in its
  // place among the others.
  void AddFailed(std::size_t index, ErrorCode error);

  // What finished since the last call, in the order it was handed over; does not wait.
  std::vector<Finished> TakeFinished();
  // Waits until everything handed over is finished, then returns what TakeFinished would.
  std::vector<Finished> Drain();

 private:
  // What the read-back of a copy found.
  struct Written {
    ErrorCode error = 0;
    FileHash hash{};
    std::uint64_t size = 0;
  };
  struct Item {
    std::size_t index;
    ErrorCode error;  // non-zero: failed before it was handed over
    PendingCopy copy;
    std::optional<ExpectedContent> expected;
    std::future<Written> hashing;  // with expected, when a thread could be had for it
  };

  static Written HashOf(const PendingCopy& copy);
  static Finished Complete(Item& item);
  void Run();
  bool Full() const;

  Platform& platform_;
  const std::size_t maxCopies_;
  const std::uint64_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> waiting_;       // the front one is being finished while busy_
  std::size_t waitingCopies_ = 0;  // the items of waiting_ that are copies, not failures
  std::uint64_t waitingBytes_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<Finished> finished_;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_COPY_FINISHER_H_

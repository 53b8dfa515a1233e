// The runner for a run without pauses: each copy is made whole on one of the workers (read,
// checked, made durable, named), since one file at a time leaves the disk idle. Copies wait,
// written, for one sync of the target's file system for many of them, then are named by the
// workers, one job per run of copies into one directory.
#ifndef CORVATA_ALIGN_PARALLEL_COPY_RUNNER_H_
#define CORVATA_ALIGN_PARALLEL_COPY_RUNNER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "align/copy_runner.h"
#include "align/copy_workers.h"
#include "align/replace_file.h"
#include "platform/platform.h"

namespace corvata {

class ParallelCopyRunner : public CopyRunner {
 public:
  explicit ParallelCopyRunner(Platform& platform);

  bool CanRunMore() override;
  void Start(CopyRequest request) override;
  void Fail(std::size_t index, ErrorCode error) override;
  std::vector<CopyOutcome> TakeFinished(std::chrono::milliseconds wait) override;
  std::vector<CopyOutcome> Drain() override;
  bool Running() const override { return workers_.InFlight() > 0; }
  bool StagedDataAwaitsSync() const override { return sync_.together; }

 private:
  struct Slot {
    CopyOutcome outcome;
    std::string target;
    bool ended = false;  // set on the caller's thread once the worker is done with it
    // Written, checked, not yet durable nor named: it waits for the next commit.
    PendingCopy written;
    std::shared_ptr<File> directory;  // held until the copy is named
    bool waitsForCommit = false;
    std::vector<std::size_t> namedWith;  // the slots after this one its naming job names
  };

  Slot& At(std::size_t seq) { return slots_[seq - first_]; }
  std::size_t Add(std::size_t index, std::string target);
  void MarkEnded(const CopyWorkers::Done& done);
  void Commit();
  void SubmitNaming(const std::vector<std::size_t>& ready, std::size_t first, std::size_t end,
                    bool durable);
  void SyncNames();
  std::vector<CopyOutcome> TakeEnded();

  Platform& platform_;
  // The platform the workers see: a stop request does not break off a copy in flight. Declared
  // before the slots, whose abandoned copies are closed through it.
  FinishingPlatform workerPlatform_;
  StagedSync sync_;
  std::deque<Slot> slots_;  // handed over and not yet taken, by sequence number from first_
  // The directories the copies waiting for a commit are in, counted once for each run of them
  // in one directory: what a run holds open stays bounded, however the tree is laid out.
  const std::size_t commitBatch_;  // the copies a commit waits for, as the open files allow
  std::size_t waitingDirectories_ = 0;
  const File* lastWaitingDirectory_ = nullptr;
  std::size_t first_ = 0;
  // Whether copies are made durable together (Platform::SyncFileSystem), until the system says
  // it cannot; and how many wait for it.
  bool commitTogether_ = true;
  std::size_t waitingForCommit_ = 0;
  std::uint64_t bytesWaitingForCommit_ = 0;
  // A copy named since the last sync of the file system, whose name that sync did not cover.
  std::optional<std::string> namedSinceSync_;
  std::shared_ptr<File> namedSinceSyncDirectory_;  // its directory, when the copy held one
  CopyWorkers workers_;  // last: they end, their copies done, before anything they write to goes
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_PARALLEL_COPY_RUNNER_H_

// The runner for a run that pauses before each file: a copy's data is written on the caller's
// thread, and its wait for the disk and its rename happen on the finisher's thread (CopyFinisher)
// while the caller pauses and copies the next file. Staged copies are made on the caller's thread.
#ifndef CORVATA_ALIGN_FINISHER_COPY_RUNNER_H_
#define CORVATA_ALIGN_FINISHER_COPY_RUNNER_H_

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "align/copy_finisher.h"
#include "align/copy_runner.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

class FinisherCopyRunner : public CopyRunner {
 public:
  // hashed: copies are checked against a manifest, so a few more wait, each hashed meanwhile.
  FinisherCopyRunner(Platform& platform, bool hashed);

  bool CanRunMore() override { return true; }  // Start waits while the finisher is full
  void Start(CopyRequest request) override;
  void Fail(std::size_t index, ErrorCode error) override;
  std::vector<CopyOutcome> TakeFinished(std::chrono::milliseconds wait) override;
  std::vector<CopyOutcome> Drain() override;
  bool Running() const override { return false; }  // Drain waits for the finisher
  bool StagedDataAwaitsSync() const override { return sync_.together; }

 private:
  void Add(CopyOutcome outcome, bool ended, std::shared_ptr<File> directory = nullptr);
  std::vector<CopyOutcome> Take(const std::vector<CopyFinisher::Finished>& finished);

  Platform& platform_;
  StagedSync sync_;
  // Each copy handed over and not yet taken, in order, by its sequence number from first_.
  std::deque<CopyOutcome> slots_;
  std::deque<bool> ended_;
  std::deque<std::shared_ptr<File>> directories_;  // of each copy, held until it is finished
  std::size_t first_ = 0;
  CopyFinisher finisher_;  // last: it finishes what it holds before the slots go
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_FINISHER_COPY_RUNNER_H_

// A copy runner that makes each copy whole as it is handed over, on the caller's thread, so that
// each pair is reported before the next pause: the front ends' tests count progress on a clock
// of their own, and no double can see when a copy finished on another thread.
#ifndef CORVATA_TESTING_INLINE_COPY_RUNNER_H_
#define CORVATA_TESTING_INLINE_COPY_RUNNER_H_

#include <chrono>
#include <memory>
#include <vector>

#include "align/copy_runner.h"
#include "platform/platform.h"

namespace corvata::testing {

class InlineCopyRunner : public CopyRunner {
 public:
  explicit InlineCopyRunner(Platform& platform) : platform_(platform) {}

  bool CanRunMore() override { return true; }
  void Start(CopyRequest request) override;
  void Fail(std::size_t index, ErrorCode error) override;
  std::vector<CopyOutcome> TakeFinished(std::chrono::milliseconds wait) override;
  std::vector<CopyOutcome> Drain() override { return TakeFinished({}); }
  bool Running() const override { return false; }
  bool StagedDataAwaitsSync() const override { return sync_.together; }

 private:
  Platform& platform_;
  StagedSync sync_;
  std::vector<CopyOutcome> ended_;
};

// The factory for Aligner: an InlineCopyRunner whatever the pause.
std::unique_ptr<CopyRunner> InlineCopyRunners(Platform& platform, std::chrono::milliseconds pause,
                                              bool hashed);

}  // namespace corvata::testing

#endif  // CORVATA_TESTING_INLINE_COPY_RUNNER_H_

#include "testing/inline_copy_runner.h"

#include <utility>

#include "align/replace_file.h"

namespace corvata::testing {

void InlineCopyRunner::Start(CopyRequest request) {
  CopyOutcome outcome;
  outcome.index = request.index;
  if (request.stage) {
    StageCopy(platform_, request, &sync_, &outcome);
    ended_.push_back(std::move(outcome));
    return;
  }
  PendingCopy pending;
  outcome.error = StartCopy(platform_, request.source, request.target, &pending,
                            request.takeCrc ? &outcome.crc : nullptr);
  if (outcome.error == 0 && request.expected) {
    FileHash hash{};
    std::uint64_t size = 0;
    outcome.error = pending.HashWritten(&hash, &size);
    outcome.differs =
        outcome.error == 0 && (hash != request.expected->hash || size != request.expected->size);
  }
  if (outcome.error == 0 && !outcome.differs) {
    outcome.placedWritable = !pending.readOnly();
    outcome.error = pending.Finish();
  }
  ended_.push_back(std::move(outcome));
}

void InlineCopyRunner::Fail(std::size_t index, ErrorCode error) {
  CopyOutcome outcome;
  outcome.index = index;
  outcome.error = error;
  ended_.push_back(std::move(outcome));
}

std::vector<CopyOutcome> InlineCopyRunner::TakeFinished(std::chrono::milliseconds) {
  return std::exchange(ended_, {});
}

std::unique_ptr<CopyRunner> InlineCopyRunners(Platform& platform, std::chrono::milliseconds, bool) {
  return std::make_unique<InlineCopyRunner>(platform);
}

}  // namespace corvata::testing

#include "align/finisher_copy_runner.h"

#include <utility>

#include "align/replace_file.h"

namespace corvata {

FinisherCopyRunner::FinisherCopyRunner(Platform& platform, bool hashed)
    : platform_(platform),
      finisher_(platform,
                hashed ? CopyFinisher::kDefaultHashedCopies : CopyFinisher::kDefaultCopies,
                CopyFinisher::kDefaultBytes) {}

void FinisherCopyRunner::Add(CopyOutcome outcome, bool ended, std::shared_ptr<File> directory) {
  slots_.push_back(std::move(outcome));
  ended_.push_back(ended);
  directories_.push_back(ended ? nullptr : std::move(directory));
}

void FinisherCopyRunner::Start(CopyRequest request) {
  CopyOutcome outcome;
  outcome.index = request.index;
  if (request.stage) {
    StageCopy(platform_, request, &sync_, &outcome);
    Add(std::move(outcome), true);
    return;
  }
  PendingCopy pending;
  outcome.error = StartCopy(platform_, request.source, request.target, &pending,
                            request.takeCrc ? &outcome.crc : nullptr);
  outcome.placedWritable = outcome.error == 0 && !pending.readOnly();
  const bool failed = outcome.error != 0;
  Add(std::move(outcome), failed, std::move(request.directory));
  if (!failed) finisher_.Add(first_ + slots_.size() - 1, std::move(pending), request.expected);
}

void FinisherCopyRunner::Fail(std::size_t index, ErrorCode error) {
  CopyOutcome outcome;
  outcome.index = index;
  outcome.error = error;
  Add(std::move(outcome), true);
}

std::vector<CopyOutcome> FinisherCopyRunner::Take(
    const std::vector<CopyFinisher::Finished>& finished) {
  for (const CopyFinisher::Finished& done : finished) {
    CopyOutcome& outcome = slots_[done.index - first_];
    outcome.error = done.error;
    outcome.differs = done.differs;
    ended_[done.index - first_] = true;
    directories_[done.index - first_].reset();
  }
  std::vector<CopyOutcome> taken;
  while (!slots_.empty() && ended_.front()) {
    taken.push_back(std::move(slots_.front()));
    slots_.pop_front();
    ended_.pop_front();
    directories_.pop_front();
    ++first_;
  }
  return taken;
}

std::vector<CopyOutcome> FinisherCopyRunner::TakeFinished(std::chrono::milliseconds) {
  return Take(finisher_.TakeFinished());
}

std::vector<CopyOutcome> FinisherCopyRunner::Drain() { return Take(finisher_.Drain()); }

}  // namespace corvata

#include "align/parallel_copy_runner.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "fs/path_text.h"
#include "platform/file.h"

namespace corvata {
namespace {

// Copies written on the workers wait, open, for one sync of the file system for all of them:
// a commit comes once this many, or this many bytes, wait, or once they lie in this many
// directories, so that the progress shown moves on steadily and the page cache holds little
// that waits; no more than half as many again wait. A sync takes what others wrote too: on a
// busy disk 64 copies a sync took a quarter longer than 128. Fewer wait where the process may
// not open that many files, beside those the rest of a run holds (alignment_app.cc counts
// them: a few of its own, eight for each worker, one for each thread that reads the source).
constexpr std::size_t kCommitBatch = 128;
constexpr std::size_t kFewestCommitted = 8;
constexpr std::size_t kCommitDirectories = 8;
constexpr std::uint64_t kCommitBytes = std::uint64_t{64} << 20;

std::size_t CommitBatch(Platform& platform, unsigned workers) {
  const std::uint64_t others = 32 + 2 * kCommitDirectories + 8 * std::uint64_t{workers} + 64;
  const std::uint64_t allowed = platform.OpenFilesAllowed();
  const std::uint64_t room = allowed > others ? (allowed - others) * 2 / 3 : 0;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, kFewestCommitted, kCommitBatch));
}

}  // namespace

ParallelCopyRunner::ParallelCopyRunner(Platform& platform)
    : platform_(platform),
      workerPlatform_(platform),
      commitBatch_(CommitBatch(platform, CopyWorkers::WorkerCount(platform))),
      workers_(CopyWorkers::WorkerCount(platform)) {}

bool ParallelCopyRunner::CanRunMore() {
  return workers_.HasRoom() && waitingForCommit_ < commitBatch_ + commitBatch_ / 2 &&
         waitingDirectories_ < kCommitDirectories + kCommitDirectories / 2;
}

std::size_t ParallelCopyRunner::Add(std::size_t index, std::string target) {
  slots_.emplace_back();
  slots_.back().outcome.index = index;
  slots_.back().target = std::move(target);
  return first_ + slots_.size() - 1;
}

void ParallelCopyRunner::Start(CopyRequest request) {
  const std::size_t seq = Add(request.index, request.target);
  Slot* slot = &At(seq);
  Platform* platform = &workerPlatform_;
  if (request.stage) {
    workers_.Submit(seq, [platform, slot, sync = &sync_, request = std::move(request)] {
      StageCopy(*platform, request, sync, &slot->outcome);
    });
    return;
  }
  // The whole copy: read once (its CRC taken on the way when asked), read back and hashed when
  // something is expected of it, and left for the next commit, or made durable and named here.
  workers_.Submit(
      seq, [platform, slot, together = commitTogether_, request = std::move(request)]() mutable {
        CopyOutcome& outcome = slot->outcome;
        PendingCopy pending;
        ErrorCode error = StartCopy(*platform, request.source, request.target, &pending,
                                    request.takeCrc ? &outcome.crc : nullptr);
        if (error == 0) outcome.placedWritable = !pending.readOnly();
        if (error == 0 && request.expected) {
          FileHash hash{};
          std::uint64_t size = 0;
          error = pending.HashWritten(&hash, &size);
          if (error == 0 && (hash != request.expected->hash || size != request.expected->size)) {
            outcome.differs = true;  // abandoned with pending: the target stays as it was
            return;
          }
        }
        if (error == 0 && together) {
          slot->written = std::move(pending);
          slot->directory = std::move(request.directory);
          slot->waitsForCommit = true;
          return;
        }
        if (error == 0) error = pending.Finish();
        outcome.error = error;
      });
}

void ParallelCopyRunner::Fail(std::size_t index, ErrorCode error) {
  const std::size_t seq = Add(index, std::string());
  At(seq).outcome.error = error;
  At(seq).ended = true;
}

void ParallelCopyRunner::MarkEnded(const CopyWorkers::Done& done) {
  Slot& slot = At(done.index);
  // A naming job leaves what it threw with the copy it named then (Commit).
  if (done.thrown) slot.outcome.thrown = done.thrown;
  slot.ended = true;
  for (std::size_t other : std::exchange(slot.namedWith, {})) At(other).ended = true;
  if (!slot.waitsForCommit) return;
  ++waitingForCommit_;
  bytesWaitingForCommit_ += slot.written.size();
  if (slot.directory.get() != lastWaitingDirectory_) {
    ++waitingDirectories_;
    lastWaitingDirectory_ = slot.directory.get();
  }
}

// Makes the copies that ended and wait for it durable with one sync of the target's file
// system, then has the workers name them: the caller's thread, naming thousands of small files
// one after the other, would keep the next copies from being handed over. The names are made
// durable by the next such sync, or by SyncNames at the end (the caller syncs the directories
// as always). Where the system has no such sync, or it fails, each copy is made durable on its
// own on a worker before it is named.
void ParallelCopyRunner::Commit() {
  std::vector<std::size_t> ready;
  for (std::size_t seq = first_; seq < first_ + slots_.size(); ++seq) {
    if (At(seq).ended && At(seq).waitsForCommit) ready.push_back(seq);
  }
  if (ready.empty()) return;
  waitingDirectories_ = 0;
  lastWaitingDirectory_ = nullptr;
  ErrorCode synced = platform_.errors().notSupported;
  if (commitTogether_) {
    synced = platform_.SyncFileSystem(At(ready.front()).written.handle());
    if (synced == platform_.errors().notSupported) commitTogether_ = false;
  }
  if (synced == 0) namedSinceSync_.reset();
  // Taken before the naming jobs let the directories go.
  std::shared_ptr<File> lastDirectory = At(ready.back()).directory;
  // One job for the copies of one directory that follow each other: names given in one
  // directory at once only wait for each other's lock on it.
  for (std::size_t first = 0; first < ready.size();) {
    const std::string directory = ParentDirectoryWithSeparator(At(ready[first]).target);
    std::size_t end = first + 1;
    while (end < ready.size() && ParentDirectoryWithSeparator(At(ready[end]).target) == directory) {
      ++end;
    }
    SubmitNaming(ready, first, end, synced == 0);
    first = end;
  }
  if (synced == 0) {
    namedSinceSync_ = At(ready.back()).target;
    namedSinceSyncDirectory_ = std::move(lastDirectory);
  }
}

void ParallelCopyRunner::SubmitNaming(const std::vector<std::size_t>& ready, std::size_t first,
                                      std::size_t end, bool durable) {
  std::vector<Slot*> named;
  for (std::size_t i = first; i < end; ++i) {
    Slot* slot = &At(ready[i]);
    bytesWaitingForCommit_ -= slot->written.size();
    --waitingForCommit_;
    slot->waitsForCommit = false;
    slot->ended = false;
    // Should a naming throw, what it threw is that copy's, rethrown in its turn, and the copies
    // after it are not named: not aligned, abandoned with their slots, the targets as they were.
    slot->outcome.error = platform_.errors().interrupted;
    named.push_back(slot);
    if (i > first) At(ready[first]).namedWith.push_back(ready[i]);
  }
  workers_.Submit(ready[first], [named = std::move(named), durable] {
    for (Slot* slot : named) {
      try {
        slot->outcome.error = slot->written.Finish(durable);
        slot->directory.reset();
      } catch (...) {
        slot->outcome.thrown = std::current_exception();
        return;
      }
    }
  });
}

// Makes the names the last Commit gave durable with one more sync of the file system.
void ParallelCopyRunner::SyncNames() {
  if (!namedSinceSync_) return;
  // The copy's name leads through its directory's handle: it is synced through that handle,
  // which this runner still holds, and by the name only where none was held.
  if (namedSinceSyncDirectory_) {
    platform_.SyncFileSystem(namedSinceSyncDirectory_->get());
  } else if (File placed; File::OpenForReading(platform_, *namedSinceSync_, &placed) == 0) {
    platform_.SyncFileSystem(placed.get());
  }
  namedSinceSync_.reset();
  namedSinceSyncDirectory_.reset();
}

std::vector<CopyOutcome> ParallelCopyRunner::TakeEnded() {
  std::vector<CopyOutcome> taken;
  while (!slots_.empty() && slots_.front().ended && !slots_.front().waitsForCommit) {
    taken.push_back(std::move(slots_.front().outcome));
    slots_.pop_front();
    ++first_;
  }
  return taken;
}

std::vector<CopyOutcome> ParallelCopyRunner::TakeFinished(std::chrono::milliseconds wait) {
  for (const CopyWorkers::Done& done : workers_.TakeDone(wait)) MarkEnded(done);
  if (waitingForCommit_ >= commitBatch_ || bytesWaitingForCommit_ >= kCommitBytes ||
      waitingDirectories_ >= kCommitDirectories) {
    Commit();
  }
  return TakeEnded();
}

std::vector<CopyOutcome> ParallelCopyRunner::Drain() {
  for (const CopyWorkers::Done& done : workers_.Drain()) MarkEnded(done);
  Commit();
  for (const CopyWorkers::Done& done : workers_.Drain()) MarkEnded(done);
  SyncNames();
  return TakeEnded();
}

}  // namespace corvata

#include "align/copy_runner.h"

#include <utility>

#include "align/copy_workers.h"
#include "align/replace_file.h"
#include "base/aligned_buffer.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fs/text_file.h"

namespace corvata {

void WaitForRoom(CopyRunner& runner, AlignmentProgress& progress,
                 const std::function<void(std::vector<CopyOutcome>)>& settle) {
  while (!runner.CanRunMore()) {
    settle(runner.TakeFinished(kWorkerWait));
    progress.PumpMessages();
    // The copies in flight go on to their end; no more start.
    if (progress.StopRequested()) throw StopException();
  }
}

void StageCopy(Platform& platform, const CopyRequest& request, StagedSync* sync,
               CopyOutcome* outcome) {
  PendingCopy pending;
  ErrorCode error =
      request.bytes != nullptr
          ? StartCopyOfBytes(platform, request.source, *request.bytes, request.target, &pending)
          : StartCopy(platform, request.source, request.target, &pending);
  // What was staged is read back once for its hash, size and CRC, whatever way the copy took,
  // through one block for each thread: a small file costs no allocation of its own.
  thread_local AlignedBuffer block(kFingerprintReadBlock);
  if (error == 0) error = pending.DigestWritten(block, &outcome->digest);
  if (error == 0) outcome->placedWritable = !pending.readOnly();
  bool later = false;
  if (error == 0 && sync != nullptr) {
    std::call_once(sync->asked,
                   [&] { sync->together = platform.SyncFileSystem(pending.handle()) == 0; });
    later = sync->together;
  }
  if (error == 0) error = pending.Stage(&outcome->staged, later);
  if (error == 0 && request.readNumber) {
    const FirstLine line = ReadFirstLine(platform, outcome->staged);
    error = line.openError != 0 ? line.openError : line.readError;
    if (error == 0) outcome->number = ParseFingerprintNumber(line.text);
  }
  if (error != 0 && !outcome->staged.empty()) {
    platform.RemoveFile(outcome->staged);
    outcome->staged.clear();
  }
  outcome->crc = outcome->digest.crc;
  outcome->error = error;
}

}  // namespace corvata

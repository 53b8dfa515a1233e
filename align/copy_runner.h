// How copies run: handed over one by one, they come back in the order they were handed over, so
// that the way of placing files that uses a runner reports each pair in list order whatever ran
// where. The program has two (program_copy_runners.h): with a pause, copies finish on one
// thread of their own; without, whole copies run side by side on workers.
#ifndef CORVATA_ALIGN_COPY_RUNNER_H_
#define CORVATA_ALIGN_COPY_RUNNER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_progress.h"
#include "align/copy_finisher.h"
#include "fingerprint/tree_manifest.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

// One copy: source to target (a path through the target directory's held handle).
struct CopyRequest {
  std::size_t index = 0;  // the caller's, given back with the outcome
  std::string source;
  std::string target;
  bool takeCrc = false;  // the CRC of the bytes placed (or staged) is wanted
  // Placed only when what was written is this (hash and size); else it differs.
  std::optional<ExpectedContent> expected;
  // Staged: left under its hidden temporary name beside target, its digest taken, not placed.
  bool stage = false;
  const std::string* bytes = nullptr;  // staged from these bytes (a file a gate read in whole)
  bool readNumber = false;             // staged: the fingerprint number the copy holds, read back
  // The target's directory, which target names through its handle: held open by the runner
  // until the copy has ended (been named, for a whole copy), and let go then.
  std::shared_ptr<File> directory;
};

struct CopyOutcome {
  std::size_t index = 0;
  ErrorCode error = 0;
  bool differs = false;  // not what was expected: not placed
  std::uint32_t crc = 0;
  bool placedWritable = false;  // placed with the owner's write bit: no look needed
  FileDigest digest;            // staged: of what was staged
  std::string staged;           // staged: its path, once staged
  std::optional<std::uint32_t> number;
  std::exception_ptr thrown;  // what the copy threw, to be rethrown in its turn
};

class CopyRunner {
 public:
  virtual ~CopyRunner() = default;

  // True while a copy handed over now would start at once or nearly.
  virtual bool CanRunMore() = 0;
  virtual void Start(CopyRequest request) = 0;
  // A pair that failed before its copy could start: given back with error in its turn.
  virtual void Fail(std::size_t index, ErrorCode error) = 0;
  // What ended, in the order handed over, up to the first still on its way; waits up to wait
  // for one when none has.
  virtual std::vector<CopyOutcome> TakeFinished(std::chrono::milliseconds wait) = 0;
  // Waits for every copy handed over, its name made durable; what TakeFinished would give.
  virtual std::vector<CopyOutcome> Drain() = 0;
  // True while copies handed over are still being made on other threads.
  virtual bool Running() const = 0;
  // Staged copies' data waits for one sync of the file system (Platform::SyncFileSystem) that
  // the caller makes; false: each was made durable as it was staged.
  virtual bool StagedDataAwaitsSync() const = 0;
};

// What the aligner is handed to make a runner for each list it places: pause is the one before
// each file, hashed whether copies are checked against a manifest.
using CopyRunnerFactory = std::function<std::unique_ptr<CopyRunner>(
    Platform& platform, std::chrono::milliseconds pause, bool hashed)>;

// Waits, the user interface alive, until runner can run more, handing what ended to settle.
void WaitForRoom(CopyRunner& runner, AlignmentProgress& progress,
                 const std::function<void(std::vector<CopyOutcome>)>& settle);

// Whether staged files' data is made durable together, by one sync of the target's file system,
// asked once of the first file staged; where there is none, each is made durable as staged.
struct StagedSync {
  std::once_flag asked;
  bool together = false;
};

// Stages request on platform (its copy, digest and number into *outcome); nothing is left on an
// error, which goes to outcome->error.
void StageCopy(Platform& platform, const CopyRequest& request, StagedSync* sync,
               CopyOutcome* outcome);

}  // namespace corvata

#endif  // CORVATA_ALIGN_COPY_RUNNER_H_

// For tests that call one step of the engine directly: the job as the aligner resolves it from
// options' texts, and a transfer over it with its own copy runner.
#ifndef CORVATA_TESTING_TEST_JOB_H_
#define CORVATA_TESTING_TEST_JOB_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "align/alignment_job.h"
#include "align/alignment_options.h"
#include "align/copy_runner.h"
#include "align/program_copy_runners.h"
#include "align/transfer.h"
#include "fs/path_text.h"
#include "testing/inline_copy_runner.h"

namespace corvata::testing {

struct TestJob {
  TestJob(Platform& platform, const AlignmentOptions& given)
      : options(given),
        source(platform, options.sourceDir),
        job(options, source, FullPathName(platform, options.targetDir)) {}
  TestJob(const TestJob&) = delete;
  TestJob& operator=(const TestJob&) = delete;
  operator const AlignmentJob&() const { return job; }

  const AlignmentOptions options;
  DirectorySource source;
  AlignmentJob job;
};

// A Transfer of options' pairs with the program's copy runner for its pause, or in line.
class TestTransfer {
 public:
  TestTransfer(Platform& platform, Log& log, AlignmentProgress& progress,
               const AlignmentOptions& options,
               std::optional<std::uint32_t> verifiedFingerprint = std::nullopt,
               const FileCrcMap* checkedCrcs = nullptr, const Manifest* manifest = nullptr,
               bool inLine = false)
      : job_(platform, options),
        runner_(inLine
                    ? InlineCopyRunners(platform, options.pauseBeforeEachFile, false)
                    : MakeCopyRunner(platform, options.pauseBeforeEachFile, manifest != nullptr)),
        transfer_(platform, log, progress, job_, runner_.get(),
                  {verifiedFingerprint, checkedCrcs, manifest}) {}

  TransferResult Run(const AlignedList& list) { return transfer_.Run(list); }

 private:
  TestJob job_;
  std::unique_ptr<CopyRunner> runner_;
  Transfer transfer_;
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTING_TEST_JOB_H_

// What the tests of the window and of the run stand on: a temporary directory holding a source
// and a target, and the job that start-up would prepare for an alignment of one into the other.
#ifndef CORVATA_TESTS_RUN_TREE_H_
#define CORVATA_TESTS_RUN_TREE_H_

#include <filesystem>
#include <string>

#include "align/alignment_job.h"
#include "align/log_file.h"
#include "tests/test_support.h"

namespace corvata::testing {

class RunTree {
 public:
  RunTree() { std::filesystem::create_directories(src); }
  RunTree(const RunTree&) = delete;
  RunTree& operator=(const RunTree&) = delete;

  // files files in the source, the version file among them: as many pauses of 50 ms.
  void Write(int files) const {
    WriteFile(src + "/vs.txt", "1");
    for (int i = 1; i < files; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
  }

  // The job as start-up prepares it for an alignment of src into dst.
  AlignmentJob Job(Platform& platform, TransferMode mode = TransferMode::kCopy) const {
    AlignmentJob job;
    job.checkFingerprint = true;
    job.sourceDir = src;
    job.targetDir = dst;
    LogFile closedLog;
    job.CheckVersions(platform, closedLog);
    job.transferMode = mode;
    return job;
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_RUN_TREE_H_

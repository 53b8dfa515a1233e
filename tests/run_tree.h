// What the tests of the window and of the run stand on: a temporary directory holding a source
// and a target, named on the command line the way start-up names them, with the process-wide
// state (options, exit status) reset before and after.
#ifndef CORVATA_TESTS_RUN_TREE_H_
#define CORVATA_TESTS_RUN_TREE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "align/alignment_job.h"
#include "app/globals.h"
#include "tests/test_support.h"

namespace corvata::testing {

class RunTree {
 public:
  RunTree() {
    std::filesystem::create_directories(src);
    optionTable = OptionTable();
    optionTable.Parse(std::vector<std::string>{"-source", src, "-target", dst});
    exitStatus = 0;
  }
  ~RunTree() {
    optionTable = OptionTable();
    exitStatus = 0;
  }
  RunTree(const RunTree&) = delete;
  RunTree& operator=(const RunTree&) = delete;

  // files files in the source, the version file among them: as many pauses of 50 ms.
  void Write(int files) const {
    WriteFile(src + "/vs.txt", "1");
    for (int i = 1; i < files; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
  }

  // The job as start-up prepares it for an alignment of src into dst.
  void PrepareJob(AlignmentJob& job, Platform& platform) const {
    job.checkFingerprint = true;
    job.SetSourceDir(src);
    job.SetTargetDir(dst);
    job.CheckVersions(platform);
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_RUN_TREE_H_

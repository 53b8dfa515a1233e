// What the tests of the window and of the run stand on: a temporary directory holding a source
// and a target, and the options that start-up would prepare for an alignment of one into the
// other.
#ifndef CORVATA_TESTS_RUN_TREE_H_
#define CORVATA_TESTS_RUN_TREE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "align/alignment_options.h"
#include "align/selection.h"
#include "fs/list_files.h"
#include "fs/path_text.h"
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

  // The options as start-up prepares them for an alignment of src into dst.
  AlignmentOptions Options(TransferMode mode = TransferMode::kCopy) const {
    AlignmentOptions options;
    options.checkFingerprint = true;
    options.sourceDir = src;
    options.targetDir = dst;
    options.transferMode = mode;
    return options;
  }

  // Every file below src now, paired with its place below dst, in the order the engine lists
  // them: what a run selects when it selects everything.
  AlignedList Pairs() const {
    std::vector<std::string> files;
    ListFiles(SystemPlatform(), src, files, true);
    const std::string root = FullPathName(SystemPlatform(), src);
    AlignedList pairs;
    for (const std::string& file : files) {
      pairs.push_back({file, JoinPath(FullPathName(SystemPlatform(), dst),
                                      PathBelow(root, file).value_or(""))});
    }
    return pairs;
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_RUN_TREE_H_

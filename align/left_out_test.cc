#include "align/left_out.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/source_tree.h"
#include "base/parallel_for.h"
#include "fingerprint/file_hash.h"
#include "fs/path_text.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A staged run's left-out pairs over more than one batch: the sources the manifest does not
// list come first in differ, before those whose target was read and differs, wherever in the
// list either lies, as when every pair was asked at once; a top file the manifest never lists
// is left to the staging.
TEST(LeftOutTest, UnlistedSourcesComeFirstInDifferWhateverTheBatch) {
  TempDir dir;
  const std::string src = dir / "src";
  const std::string dst = dir / "dst";
  WriteFile(JoinPath(src, "fgprint.txt"), "1");
  DirectorySource source(SystemPlatform(), src);
  const std::string& root = source.Root();
  const std::size_t files = kFilesABatch + 5;
  std::vector<ManifestEntry> listed;
  AlignedList unchanged;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(100000 + i) + ".txt";
    const std::string text = "file " + std::to_string(i);
    WriteFile(JoinPath(dst, name), i == 1 ? "edited" : text);  // the first batch's
    // The last batch's is not listed.
    if (i != files - 2) listed.push_back({name, HashBytes(text), text.size(), 0644});
    unchanged.push_back({JoinPath(root, name), JoinPath(dst, name)});
  }
  unchanged.push_back({JoinPath(root, "fgprint.txt"), JoinPath(dst, "fgprint.txt")});
  Manifest manifest;
  manifest.entries = ManifestEntries(std::move(listed));
  AlignmentOptions options;
  const AlignmentJob job(options, source, dst);
  const LeftOut left =
      LeftOutThatDiffer(SystemPlatform(), job, unchanged, {nullptr, &manifest, false});
  ASSERT_EQ(left.differ.size(), 2u);
  EXPECT_EQ(left.differ[0], unchanged[files - 2]);
  EXPECT_EQ(left.differ[1], unchanged[1]);
  // The others were read alike, each kept as it stood for the record.
  EXPECT_EQ(left.standing.read.size(), files - 2);
}

}  // namespace
}  // namespace corvata

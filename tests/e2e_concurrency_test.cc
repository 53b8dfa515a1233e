// Two instances aligning the same target at the same time, as two login scripts may.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::FilesBelow;
using testing::ReadFile;
using testing::RunCorvata;
using testing::TempDir;
using testing::WriteFile;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ConcurrencyTest, TwoInstancesOnOneTargetLeaveNoMixedFileAndOneLog) {
  TempDir tmp;
  TempDir state;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  WriteFile(src + "/vs.txt", "1\n");
  for (int i = 0; i < 30; ++i) {
    // Sizes that take a copy a moment, and old targets of another size.
    WriteFile(src + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
              std::string(static_cast<std::size_t>(200000 + i * 977), static_cast<char>('a' + i % 26)));
    WriteFile(dst + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "old");
  }
  const std::vector<std::string> args = {"-source", src, "-target", dst, "-log", "-nomsg"};
  ProcessResult first, second;
  std::thread other([&] { second = RunCorvata(args, {"XDG_STATE_HOME=" + state.path()}); });
  first = RunCorvata(args, {"XDG_STATE_HOME=" + state.path()});
  other.join();
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;

  // Whichever instance copied a file last, the file is the source's, complete.
  EXPECT_EQ(FilesBelow(dst), FilesBelow(src));
  for (const std::string& file : FilesBelow(src)) {
    EXPECT_EQ(ReadFile(dst + "/" + file), ReadFile(src + "/" + file)) << file;
  }
  // One instance held the log; the other ran without one and left its lines out of it.
  const std::string log = ReadFile(state / "corvata.log");
  for (const std::string& file : FilesBelow(src)) {
    EXPECT_EQ(Count(log, dst + "/" + file + " added to aligned list.\n"), 1u) << file;
    EXPECT_EQ(Count(log, dst + "/" + file + " aligned successfully.\n"), 1u) << file;
  }
}

}  // namespace
}  // namespace corvata

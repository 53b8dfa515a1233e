// The whole program, run in this process on a platform that fails one call: every call of every
// kind, one run per call position, in copy mode, copy mode with the log, the same from a tree
// with a manifest, move mode and fingerprint mode. After each run the promises hold: a target file
// is its old content or the new one, complete; a moved file is complete at the source or the
// target; no temporary file is left; a file that was not aligned is accounted for by the exit
// status (or the log); a failed call never passes for damage (no mismatch), and an alignment that
// could not verify its source touches nothing and ends with 3; a fingerprint that could not read
// everything is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "align/log_file.h"
#include "app/alignment_app.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "platform/temporary_name.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"
#include "ui/console/console_front_end.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What the promises are checked against, file by file (testing::Snapshot keys full paths and
// counts directories, which the promises do not speak of).
using FileContents = std::map<std::string, std::string>;
using testing::ContentsBelow;

// Temporary files of the copy and of the fingerprint writer, anywhere below dir.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The run's lock is no leftover: it stays in every target a run wrote, as the record of
    // the files placed stays in every one a run placed files in.
    if (name == kLockFileName || name == kPlacedRecordName) continue;
    if (name.rfind(".corvata-", 0) == 0 || name.rfind(".fgprint.txt.", 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// The real disk with one call failing; no pause between files, nothing printed, the log in the
// test's directory.
class SweepPlatform : public SpecialPlatform {
 public:
  explicit SweepPlatform(const std::string& state) {
    capturePrints = true;
    environmentGiven = true;
    environment["XDG_STATE_HOME"] = state;
  }
  std::string printed() const { return out + err; }
};

enum class Mode { kCopy, kCopyWithLog, kCopyWithManifest, kMove, kFingerprint };

const char* Name(Mode mode) {
  switch (mode) {
    case Mode::kCopy:
      return "copy";
    case Mode::kCopyWithLog:
      return "copy with log";
    case Mode::kCopyWithManifest:
      return "copy with manifest and log";
    case Mode::kMove:
      return "move with log";
    case Mode::kFingerprint:
      return "fingerprint";
  }
  return "?";
}

class FaultSweepTest : public ::testing::TestWithParam<Mode> {
 protected:
  // A small tree: files at three depths, a binary one of several read blocks, a sparse one with
  // holes between its data and at its end, and on the target side an existing file and an
  // existing read-only one.
  void MakeTree() {
    testing::RemoveTree(root.path() + "/run");
    std::mt19937 random(7);
    std::string binary(300000, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    WriteFile(src + "/vs.txt", "2\n");
    WriteFile(src + "/a.txt", "alpha, new\n");
    WriteFile(src + "/sub/b.bin", binary);
    WriteFile(src + "/sub/deep/c.txt", "gamma\n");
    testing::WriteSparseFile(src + "/sub/holes.bin", 1u << 20, {{0, 4096}, {512u << 10, 4096}});
    WriteFile(src + "/ro.txt", "read-only target, new\n");
    WriteFile(dst + "/vs.txt", "1\n");
    WriteFile(dst + "/a.txt", "alpha, old\n");
    WriteFile(dst + "/ro.txt", "read-only target, old\n");
    fs::permissions(dst + "/ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directories(state);
    std::uint32_t fingerprint = ComputeFingerprint(SystemPlatform(), src);
    WriteFile(src + "/fgprint.txt", std::to_string(fingerprint));
    if (GetParam() == Mode::kCopyWithManifest) {
      ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 2), 0);
    }
    WriteFile(fp + "/fgprint.txt", "12345");
    expectedFingerprint = std::to_string(fingerprint);
    sourceBefore = ContentsBelow(src);
    targetBefore = ContentsBelow(dst);
  }

  int Run(Platform& platform) {
    std::vector<std::string> args = {"-source", src, "-target", dst};
    switch (GetParam()) {
      case Mode::kCopy:
        break;
      case Mode::kCopyWithLog:
      case Mode::kCopyWithManifest:
        args.push_back("-log");
        break;
      case Mode::kMove:
        args.insert(args.end(), {"-log", "-move"});
        break;
      case Mode::kFingerprint:
        args = {"-source", src, "-target", fp, "-getfingerprint"};
        break;
    }
    // A whole program run of the test's own: options and log start empty.
    OptionTable options;
    options.Parse(args);
    LogFile log;
    ConsoleFrontEnd frontEnd(platform);
    AlignmentApp app(platform, frontEnd, log);
    int status = app.Run(options);
    log.Close();
    return status;
  }

  // Checks every promise after a run that ended with status while kind was failing; printed is
  // what the run said on its console.
  void Check(int status, CallKind kind, bool faulted, const std::string& printed) {
    // A staged run whose journal could not be removed ends 1 with every file placed; one that
    // could not read it back or reach a directory again to place its files ends 1 with them
    // still staged. The next run finishes the journal it finds.
    const std::vector<std::string> left = Leftovers(root.path());
    const bool journalLeft = std::find(left.begin(), left.end(),
                                       (fs::path(dst) / ".corvata-journal").string()) != left.end();
    if (faulted && journalLeft) {
      EXPECT_EQ(status, 1);
      SweepPlatform again(state);
      Run(again);
    }
    EXPECT_EQ(Leftovers(root.path()), std::vector<std::string>{});
    if (GetParam() == Mode::kFingerprint) {
      const std::string written = ReadFile(fp + "/fgprint.txt");
      // Whatever failed, the value written is the tree's, or nothing is written.
      if (status != 0) {
        EXPECT_EQ(status, 3);
        EXPECT_EQ(written, "12345") << "a failed run changed the old file";
      } else {
        EXPECT_EQ(written, expectedFingerprint);
      }
      EXPECT_EQ(ContentsBelow(src), sourceBefore);
      return;
    }
    const bool move = GetParam() == Mode::kMove;
    const FileContents target = ContentsBelow(dst);
    const FileContents source = ContentsBelow(src);
    // The source matches its fingerprint: a call that failed must never pass for damage.
    EXPECT_NE(status, 2) << "a failed call read as a mismatch";
    if (printed.find("Align error. Cannot read ") != std::string::npos) {
      EXPECT_EQ(status, 3);
      EXPECT_EQ(target, targetBefore) << "a run that could not verify touched the target";
      EXPECT_EQ(source, sourceBefore);
    }
    // Every target file is old or new, complete.
    for (const auto& [file, contents] : target) {
      auto old = targetBefore.find(file);
      bool isOld = old != targetBefore.end() && old->second == contents;
      bool isNew = sourceBefore.count(file) != 0 && sourceBefore.at(file) == contents;
      EXPECT_TRUE(isOld || isNew) << "mixed or partial target " << file;
    }
    const std::string log = ReadFile(state + "/corvata.log");
    const bool logged = GetParam() != Mode::kCopy;
    // A log that lost lines to the failed call cannot vouch for anything.
    const bool logUsable = logged && !log.empty() && !(faulted && kind == CallKind::kWrite);
    for (const auto& [file, contents] : sourceBefore) {
      const bool atTarget = target.count(file) != 0 && target.at(file) == contents;
      const bool atSource = source.count(file) != 0 && source.at(file) == contents;
      if (move) {
        EXPECT_TRUE(atTarget || atSource) << "moved file lost: " << file;
      }
      const bool aligned = atTarget && (!move || !atSource);
      if (aligned || status == 2 || status == 3) continue;
      const std::string targetPath = dst + "/" + file;
      // The status says that something was not aligned, and the log says which: the file, or a
      // directory above it that could not be read.
      bool named = log.find(targetPath + " not aligned: error code ") != std::string::npos;
      for (std::size_t cut = file.rfind('/'); !named && cut != std::string::npos;
           cut = cut == 0 ? std::string::npos : file.rfind('/', cut - 1)) {
        named = log.find(src + "/" + file.substr(0, cut) + " not aligned: error code ") !=
                std::string::npos;
      }
      if (!named) {
        named = log.find(src + " not aligned: error code ") != std::string::npos;
      }
      const bool said = status != 0 && (!logUsable || named);
      if (said) continue;
      // Failures that are silent by design select nothing: an entry that cannot be examined does
      // not exist, a version file that cannot be opened reads as 0 and may refuse the update.
      // Such a file was never selected; without a usable log, whether it was cannot be seen.
      const bool silentKind = kind == CallKind::kStat || kind == CallKind::kOpen;
      const bool neverSelected =
          !logUsable || log.find(targetPath + " added to aligned list.") == std::string::npos;
      if (faulted && silentKind && neverSelected) continue;
      ADD_FAILURE() << file << " not aligned, yet the run said nothing (status " << status << ")";
    }
  }

  TempDir root;
  std::string src = root / "run/src";
  std::string dst = root / "run/dst";
  std::string fp = root / "run/fp";
  std::string state = root / "run/state";
  std::string expectedFingerprint;
  FileContents sourceBefore;
  FileContents targetBefore;
};

TEST_P(FaultSweepTest, EveryCallPositionKeepsThePromises) {
  MakeTree();
  SweepPlatform counting(state);
  const int cleanStatus = Run(counting);
  {
    SCOPED_TRACE("no fault");
    // The read-only target fails once (and is left writable); everything else aligns.
    EXPECT_EQ(cleanStatus, GetParam() == Mode::kFingerprint ? 0 : 1);
    Check(cleanStatus, CallKind::kOpen, false, counting.printed());
  }
  std::array<int, static_cast<std::size_t>(CallKind::kCount)> positions{};
  for (std::size_t k = 0; k < positions.size(); ++k) {
    positions[k] = counting.Count(static_cast<CallKind>(k));
  }

  int runs = 0;
  std::string summary;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const CallKind kind = static_cast<CallKind>(k);
    for (int n = 1; n <= positions[k]; ++n) {
      SCOPED_TRACE(::testing::Message() << Name(GetParam()) << ": " << kCallKindNames[k] << " call "
                                        << n << " of " << positions[k] << " fails");
      MakeTree();
      SweepPlatform failing(state);
      failing.FailNth(kind, n, SystemPlatform().errors().ioError);
      const int status = Run(failing);
      Check(status, kind, failing.Faulted(), failing.printed());
      ++runs;
      if (::testing::Test::HasFailure()) return;  // the first broken position says enough
    }
    if (positions[k] > 0) {
      summary += " " + std::string(kCallKindNames[k]) + "=" + std::to_string(positions[k]);
    }
  }
  std::printf("%s: %d call positions, each failed once:%s\n", Name(GetParam()), runs,
              summary.c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultSweepTest,
                         ::testing::Values(Mode::kCopy, Mode::kCopyWithLog, Mode::kCopyWithManifest,
                                           Mode::kMove, Mode::kFingerprint),
                         [](const auto& mode) {
                           switch (mode.param) {
                             case Mode::kCopy:
                               return std::string("Copy");
                             case Mode::kCopyWithLog:
                               return std::string("CopyWithLog");
                             case Mode::kCopyWithManifest:
                               return std::string("CopyWithManifest");
                             case Mode::kMove:
                               return std::string("Move");
                             case Mode::kFingerprint:
                               return std::string("Fingerprint");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace corvata

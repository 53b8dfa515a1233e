// The verified alignment: a run that checked the source against its fingerprint ends 0 only when
// the target holds the fingerprinted tree; and -changed, which leaves out what is already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "align/aligner.h"
#include "align/log_file.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "testing/special_platform.h"
#include "tests/recording_progress.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::WriteFile;

// The real disk without the pauses; a test may hook the run's steps: the listings (each
// OpenDirectory of a tree's top, counted), the kernel's copy and the syncs of directories.
class HookedPlatform : public SpecialPlatform {
 public:
  HookedPlatform() {
    Before("Sleep", [this](const std::string&) {
      ++pauses;
      if (onPause) onPause(pauses);
    });
    Before("OpenDirectory", [this](const std::string& path) {
      if (path != watchedTop) return;
      ++listings;
      if (onListing) onListing(listings);
    });
    Before("SyncDirectory", [this](const std::string& path) {
      if (onSyncDirectory) onSyncDirectory(path);
    });
  }
  // A kernel copy that writes every byte but one as it should: the fast path gone wrong.
  ErrorCode CopyInKernel(Handle from, Handle to, std::uint64_t size) override {
    if (!corruptKernelCopy) return real().CopyInKernel(from, to, size);
    std::string data(size, '\0');
    std::size_t got = 0;
    if (ErrorCode error = real().Read(from, data.data(), data.size(), &got)) return error;
    data.resize(got);
    if (!data.empty()) data[data.size() / 2] ^= 0x20;
    return real().Write(to, data.data(), data.size());
  }

  std::string watchedTop;
  std::function<void(int)> onListing;
  std::function<void(const std::string&)> onSyncDirectory;  // as the transfer ends
  std::function<void(int)> onPause;
  bool corruptKernelCopy = false;
  int listings = 0;
  int pauses = 0;
};

// Rewrites the file at path with contents of the same size and puts its modification time back;
// false when this system's time calls cannot put it back exactly as the program reads it (as
// under Wine), in which case a test of the size-and-time rule has nothing to stand on.
bool RewriteKeepingSizeAndTime(const std::string& path, const std::string& contents) {
  FileInfo before;
  FileInfo after;
  if (SystemPlatform().Stat(path, true, &before) != 0) return false;
  const auto time = fs::last_write_time(path);
  WriteFile(path, contents);
  fs::last_write_time(path, time);
  return SystemPlatform().Stat(path, true, &after) == 0 && after.size == before.size &&
         after.modifiedNs == before.modifiedNs;
}

class VerifiedAlignmentTest : public ::testing::Test {
 protected:
  VerifiedAlignmentTest() { platform.watchedTop = src; }

  // The source tree with its fingerprint file written.
  void WriteSource(const std::vector<std::pair<std::string, std::string>>& files) {
    WriteFile(src + "/vs.txt", "1");
    for (const auto& [name, contents] : files) WriteFile(src + "/" + name, contents);
    WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
  }

  // The same with the manifest beside it, and without the fingerprint file unless asked.
  void WriteListedSource(const std::vector<std::pair<std::string, std::string>>& files,
                         bool withFingerprint) {
    WriteSource(files);
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 1), 0);
    if (!withFingerprint) fs::remove(src + "/fgprint.txt");
  }

  AlignmentResult Run(bool onlyChanged = false) {
    LogFile log;
    log.Open(SystemPlatform(), tree.tmp / "corvata.log");
    AlignmentOptions options = tree.Options();
    options.onlyChanged = onlyChanged;
    RecordingProgress progress(platform);
    AlignmentResult result = Aligner(platform, log, progress).Run(options);
    diagnostics = progress.calls;
    log.Close();
    logText = testing::ReadLog(tree.tmp / "corvata.log");
    return result;
  }

  int Count(const std::string& text) const { return testing::CountOf(logText, text); }

  testing::RunTree tree;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
  HookedPlatform platform;
  std::vector<std::string> diagnostics;
  std::string logText;
};

// The files are staged and checked before any takes its place: a source that changes during the
// run ends as a mismatch, with nothing in the target touched.
TEST_F(VerifiedAlignmentTest,
       ASourceThatChangesDuringTheRunIsAMismatchThatTouchesNothingAndTheSameRunUnchangedEnds0) {
  static const struct {
    const char* name;
    // What happens to the source once the gate read its fingerprint file: at the listing of
    // the run (the one listing of the source's top) or at a pause of the staging.
    std::function<void(const std::string& src)> atListing;
    std::function<void(const std::string& src)> atFirstPause;
    AlignmentOutcome outcome;
  } cases[] = {
      {"unchanged", nullptr, nullptr, AlignmentOutcome::kOk},
      {"a file rewritten in place", nullptr,
       [](const std::string& s) { WriteFile(s + "/b", "bee, rewritten"); },
       AlignmentOutcome::kFingerprintMismatch},
      {"a file added", [](const std::string& s) { WriteFile(s + "/sub/new", "new"); }, nullptr,
       AlignmentOutcome::kFingerprintMismatch},
      // The copy is written from what the gate read: the target gets the old tree whole.
      {"the fingerprint file rewritten for a tree to come",
       [](const std::string& s) { WriteFile(s + "/fgprint.txt", "12345"); }, nullptr,
       AlignmentOutcome::kOk},
      {"a new tree with the same names",
       [](const std::string& s) {
         WriteFile(s + "/a", "A2");
         WriteFile(s + "/b", "B2");
       },
       nullptr, AlignmentOutcome::kFingerprintMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteSource({{"a", "ay"}, {"b", "bee"}, {"sub/c", "sea"}});
    platform.listings = 0;
    platform.pauses = 0;
    platform.onListing = [&](int n) {
      if (n == 1 && c.atListing) c.atListing(src);
    };
    platform.onPause = [&](int n) {
      if (n == 1 && c.atFirstPause) c.atFirstPause(src);
    };
    AlignmentResult result = Run();
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == AlignmentOutcome::kFingerprintMismatch) {
      EXPECT_EQ(result.abortMessage, "");
      EXPECT_EQ(Count(kDataCorrupted), 1) << logText;
      EXPECT_EQ(Count("aligned successfully"), 0) << logText;
      // The target the run made is gone again, with every staged file and directory.
      EXPECT_FALSE(fs::exists(dst));
    } else {
      EXPECT_EQ(result.abortMessage, "");
      EXPECT_EQ(ReadFile(dst + "/b"), "bee");
      // The target holds the tree its own fingerprint file names.
      EXPECT_EQ(ReadFile(dst + "/fgprint.txt"),
                std::to_string(ComputeFingerprint(SystemPlatform(), dst)));
    }
  }
}

TEST_F(VerifiedAlignmentTest, ATargetFingerprintFileChangedDuringTheRunIsSaidToBeTheTargets) {
  WriteSource({{"a", "ay"}, {"b", "bee"}});
  // Written over in the target once it was placed, while the source's still holds the number.
  platform.onSyncDirectory = [&](const std::string&) {
    if (fs::exists(dst + "/fgprint.txt")) WriteFile(dst + "/fgprint.txt", "12345");
  };
  AlignmentResult result = Run();
  EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
  EXPECT_EQ(result.abortMessage, TargetTopFileChanged(kFingerprintFileName));
  EXPECT_EQ(Count(std::string("Align error. ") + TargetTopFileChanged(kFingerprintFileName)), 1)
      << logText;
  EXPECT_EQ(Count(kSourceChanged), 0) << logText;
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(),
                       std::string("diagnostic: Align error. ") +
                           TargetTopFileChanged(kFingerprintFileName)),
            1);
}

TEST_F(VerifiedAlignmentTest, AKernelCopyThatWritesAWrongByteIsCaught) {
  WriteSource({{"a", std::string(100000, 'a')}, {"b", "bee"}});
  platform.corruptKernelCopy = true;
  AlignmentResult result = Run();
  // The staged copy is checked before it takes its place: nothing is placed.
  EXPECT_EQ(result.outcome, AlignmentOutcome::kFingerprintMismatch);
  // A fingerprint tells only that the sum differs, once the whole tree is read: no file is named.
  EXPECT_EQ(Count("mismatch: "), 0) << logText;
  EXPECT_EQ(Count(kDataCorrupted), 1) << logText;
  EXPECT_FALSE(fs::exists(dst));
  // Without a fingerprint file there is nothing to check against: the run is as it always was.
  fs::remove(src + "/fgprint.txt");
  fs::remove_all(dst);
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kOk);
}

TEST_F(VerifiedAlignmentTest, AFailedFileEndsWith1AndNoClaimIsMade) {
  WriteSource({{"a", "ay"}, {"b", "bee"}});
  fs::create_directories(dst + "/a");  // the copy of a fails
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kNotAligned);
  EXPECT_EQ(Count("Align error."), 0) << logText;
}

TEST_F(VerifiedAlignmentTest, MovedFilesAreReadAtTheirNewPlace) {
  WriteSource({{"a", "ay"}, {"sub/b", "bee"}});
  platform.onListing = [&](int n) {
    if (n == 2) WriteFile(src + "/sub/b", "bee, changed");
  };
  LogFile log;
  RecordingProgress progress(platform);
  AlignmentResult result = Aligner(platform, log, progress).Run(tree.Options(TransferMode::kMove));
  EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
  EXPECT_EQ(result.abortMessage, kSourceChanged);
  EXPECT_EQ(ReadFile(dst + "/sub/b"), "bee, changed");  // moved all the same: it is in place
}

TEST_F(VerifiedAlignmentTest, ChangedSkipsWhatIsThereAndCopiesWhatDiffers) {
  WriteSource({{"a", "ay"}, {"b", "bee"}, {"sub/c", "sea"}});
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk);  // a first run copies everything
  EXPECT_EQ(Count("added to aligned list."), 5);        // vs.txt and fgprint.txt too

  // A second run over the unchanged tree selects nothing: no pause, no copy.
  platform.pauses = 0;
  EXPECT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(platform.pauses, 0);
  EXPECT_EQ(Count("added to aligned list."), 0) << logText;
  EXPECT_EQ(Count(testing::Native(dst + "/b unchanged.")), 1) << logText;
  EXPECT_EQ(Count("unchanged."), 5);

  // A source touched (new time, same size) or resized is copied, alone.
  const auto later = fs::last_write_time(src + "/a") + std::chrono::seconds(5);
  fs::last_write_time(src + "/a", later);
  WriteFile(src + "/sub/c", "sea, longer");
  WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
  platform.pauses = 0;
  EXPECT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(Count("added to aligned list."), 3) << logText;  // a, sub/c and fgprint.txt
  EXPECT_EQ(platform.pauses, 3);
  EXPECT_EQ(ReadFile(dst + "/sub/c"), "sea, longer");
  EXPECT_EQ(fs::last_write_time(dst + "/a"), later);
}

TEST_F(VerifiedAlignmentTest,
       ATargetEditedInPlaceWithItsSizeAndTimeKeptIsCaughtOnlyByTheFingerprint) {
  for (bool withFingerprint : {true, false}) {
    SCOPED_TRACE(withFingerprint ? "with fgprint.txt" : "without fgprint.txt");
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteSource({{"a", "ay"}, {"b", "bee"}});
    if (!withFingerprint) fs::remove(src + "/fgprint.txt");
    ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
    if (!RewriteKeepingSizeAndTime(dst + "/b", "BEE")) {
      GTEST_SKIP() << "this system cannot put a modification time back exactly";
    }

    platform.pauses = 0;
    EXPECT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
    // With the fingerprint the edited file is copied after all, and only it; without it, size
    // and time alone decide and the edit stays.
    EXPECT_EQ(ReadFile(dst + "/b"), withFingerprint ? "bee" : "BEE");
    EXPECT_EQ(Count(testing::Native(dst + "/b aligned successfully.")), withFingerprint ? 1 : 0)
        << logText;
    EXPECT_EQ(Count("aligned successfully."), withFingerprint ? 1 : 0) << logText;
    EXPECT_EQ(platform.pauses, withFingerprint ? 1 : 0);
    const std::string summary = withFingerprint
                                    ? "Aligned 1 of 1 file, 0 not aligned, 3 unchanged, in "
                                    : "Aligned 0 of 0 files, 0 not aligned, 3 unchanged, in ";
    EXPECT_EQ(testing::Lines(logText).back().rfind(summary, 0), 0u) << logText;
  }
}

// Two targets edited so that their CRCs' exclusive-or stays the same: each target is compared
// with its own source file, so both are copied, and a dry run lists them.
TEST_F(VerifiedAlignmentTest, ChangedCatchesEditsThatCancelOutInTheSum) {
  WriteSource({{"a.txt", "AAAA"}, {"b.txt", "BBBB"}, {"c.txt", "CCCC"}});
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
  const std::string a = testing::Native(dst + "/a.txt");
  const std::string b = testing::Native(dst + "/b.txt");
  if (!RewriteKeepingSizeAndTime(a, "BBBB") || !RewriteKeepingSizeAndTime(b, "AAAA")) {
    GTEST_SKIP() << "this system cannot put a modification time back exactly";
  }

  LogFile closedLog;
  RecordingProgress listing(platform);
  EXPECT_EQ(Aligner(platform, closedLog, listing)
                .DryRun([&] {
                  AlignmentOptions options = tree.Options();
                  options.onlyChanged = true;
                  return options;
                }())
                .outcome,
            AlignmentOutcome::kOk);
  std::vector<std::string> listed;
  for (const std::string& call : listing.calls) {
    if (call.rfind("info: ", 0) == 0) listed.push_back(call);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "info: copy " + testing::Native(src + "/a.txt") + " -> " + a,
                        "info: copy " + testing::Native(src + "/b.txt") + " -> " + b}));
  EXPECT_EQ(ReadFile(a), "BBBB");  // the dry run changed nothing

  platform.pauses = 0;
  EXPECT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(ReadFile(a), "AAAA");
  EXPECT_EQ(ReadFile(b), "BBBB");
  EXPECT_EQ(platform.pauses, 2);
  EXPECT_EQ(Count("aligned successfully."), 2) << logText;
}

TEST_F(VerifiedAlignmentTest, ExitZeroWithChangedMeansTheTargetHoldsTheCheckedTree) {
  WriteSource({{"a", "ay"}, {"b", "bee"}});
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk);
  // Rewritten in place with its size and time kept: left out by the time rule, but its source
  // is read for the comparison with its target, and the share no longer matches its fingerprint:
  // a mismatch, and the target keeps what it had.
  bool kept = true;
  platform.onListing = [&](int n) {
    if (n == 1) kept = RewriteKeepingSizeAndTime(src + "/b", "BEE");
  };
  platform.listings = 0;
  AlignmentResult keptResult = Run(true);
  if (!kept) GTEST_SKIP() << "this system cannot put a modification time back exactly";
  EXPECT_EQ(keptResult.outcome, AlignmentOutcome::kFingerprintMismatch);
  EXPECT_EQ(ReadFile(dst + "/b"), "bee");
  // The same change while the target lost that file: it is copied, and what is copied is not
  // what was checked.
  WriteFile(src + "/b", "bee");
  fs::remove(dst + "/b");
  platform.listings = 0;
  platform.onListing = [&](int n) {
    if (n == 1) WriteFile(src + "/b", "BEf");
  };
  AlignmentResult result = Run(true);
  EXPECT_EQ(result.outcome, AlignmentOutcome::kFingerprintMismatch);
  EXPECT_FALSE(fs::exists(dst + "/b"));
  EXPECT_EQ(ReadFile(dst + "/a"), "ay");
}

// The manifest itself is in no entry: its copy must still be the very file the check read, so
// that the target, checked later as a source, holds what was verified. Written over in the target
// once placed, the target is named. (Changed in the source after the gate read it, the copy is
// refused before anything is placed: see the next test.)
TEST_F(VerifiedAlignmentTest, WithAManifestItsCopyMustBeTheManifestThatWasChecked) {
  const std::string manifest = std::string("/") + kManifestFileName;
  // The target's copy written over as the transfer ends, with or without fgprint.txt.
  for (bool withFingerprint : {false, true}) {
    SCOPED_TRACE(withFingerprint ? "with fgprint.txt" : "without fgprint.txt");
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteListedSource({{"a", "ay"}, {"b", "bee"}}, withFingerprint);
    platform.onSyncDirectory = [&](const std::string&) {
      if (fs::exists(dst + manifest)) WriteFile(dst + manifest, "other");
    };
    AlignmentResult result = Run();
    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
    EXPECT_EQ(result.abortMessage, TargetTopFileChanged(kManifestFileName));
    EXPECT_EQ(Count(std::string("Align error. ") + result.abortMessage), 1) << logText;
  }
  platform.onSyncDirectory = nullptr;
}

// With a manifest, each staged copy is compared with its entry before any is renamed: a source
// file that changed after the check, or one the check never saw, is a mismatch, and nothing is
// placed. So is the manifest's own copy when it is not the file the gate verified. With or
// without the fingerprint file beside it.
TEST_F(VerifiedAlignmentTest, WithAManifestAFileUnlikeItsEntryIsAMismatchAndNothingIsPlaced) {
  static const struct {
    const char* name;
    std::function<void(const std::string& src)> atListing;
    std::function<void(const std::string& src)> atFirstPause;
    const char* reason;  // what the log says differs; null when nothing does
  } cases[] = {
      {"unchanged", nullptr, nullptr, nullptr},
      {"rewritten with its size kept", nullptr,
       [](const std::string& s) { WriteFile(s + "/sub/c", "SEA"); }, "sub/c changed"},
      {"a file whose path holds fgprint.txt rewritten", nullptr,
       [](const std::string& s) { WriteFile(s + "/sub/fgprint.txt", "THAT"); },
       "sub/fgprint.txt changed"},
      {"a file added after the check", [](const std::string& s) { WriteFile(s + "/sub/new", "n"); },
       nullptr, "sub/new not listed"},
      {"the manifest rewritten after the check", nullptr,
       [](const std::string& s) {
         const std::string manifest = s + "/" + kManifestFileName;
         WriteFile(manifest, ReadFile(manifest) + "# changed\n");
       },
       "fgprint.txt.manifest changed"},
  };
  for (bool withFingerprint : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withFingerprint ? ", with fgprint.txt" : ""));
      fs::remove_all(src);
      fs::remove_all(dst);
      WriteListedSource({{"a", "ay"}, {"b", "bee"}, {"sub/c", "sea"}, {"sub/fgprint.txt", "that"}},
                        withFingerprint);
      platform.listings = 0;
      platform.pauses = 0;
      platform.onListing = [&](int n) {
        if (n == 1 && c.atListing) c.atListing(src);
      };
      platform.onPause = [&](int n) {
        if (n == 1 && c.atFirstPause) c.atFirstPause(src);
      };
      AlignmentResult result = Run();
      if (c.reason == nullptr) {
        EXPECT_EQ(result.outcome, AlignmentOutcome::kOk) << logText;
        EXPECT_EQ(FilesBelow(dst), FilesBelow(src));
        continue;
      }
      EXPECT_EQ(result.outcome, AlignmentOutcome::kFingerprintMismatch);
      EXPECT_EQ(Count(std::string("Manifest mismatch: ") + c.reason + "."), 1) << logText;
      EXPECT_EQ(Count(kDataCorrupted), 1) << logText;
      EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(),
                           std::string("diagnostic: Manifest mismatch: ") + c.reason + "."),
                1);
      // Not even the files that are what the manifest lists are placed, nor the target made.
      EXPECT_FALSE(fs::exists(dst));
    }
  }
}

TEST_F(VerifiedAlignmentTest, WithAManifestAKernelCopyThatWritesAWrongByteIsNotPlaced) {
  WriteListedSource({{"a", std::string(100000, 'a')}, {"b", "bee"}}, false);
  platform.corruptKernelCopy = true;
  AlignmentResult result = Run();
  // The first copy that went wrong is a mismatch; none is placed.
  EXPECT_EQ(result.outcome, AlignmentOutcome::kFingerprintMismatch);
  EXPECT_FALSE(fs::exists(dst));
  EXPECT_EQ(Count("Manifest mismatch: "), 1) << logText;
  EXPECT_EQ(Count(kDataCorrupted), 1) << logText;
}

// A moved file is read at its new place; one that is not what the manifest lists goes back where
// it came from, is not aligned, and the run ends 3; a moved link is what the check read through
// it.
TEST_F(VerifiedAlignmentTest, WithAManifestMovedFilesAreReadAtTheirNewPlace) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "changed after the check" : "unchanged");
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteFile(tree.tmp / "outside/linked", "through the link");
    WriteFile(src + "/a", "ay");
    WriteFile(src + "/sub/b", "bee");
    // Where the system makes no symbolic link (as under Wine), the files alone are moved.
    std::error_code noLink;
    fs::create_symlink(tree.tmp / "outside/linked", src + "/link", noLink);
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, std::nullopt), 0);
    fs::remove(src + "/fgprint.txt");
    platform.listings = 0;
    platform.onListing = [&](int n) {
      if (n == 2 && change) WriteFile(src + "/sub/b", "BEE");
    };
    LogFile log;
    log.Open(SystemPlatform(), tree.tmp / "corvata.log");
    RecordingProgress progress(platform);
    AlignmentResult result =
        Aligner(platform, log, progress).Run(tree.Options(TransferMode::kMove));
    log.Close();
    logText = testing::ReadLog(tree.tmp / "corvata.log");
    EXPECT_EQ(result.outcome, change ? AlignmentOutcome::kAborted : AlignmentOutcome::kOk)
        << logText;
    if (change) {
      EXPECT_EQ(ReadFile(src + "/sub/b"), "BEE");  // put back: no file of the checked tree
      EXPECT_FALSE(fs::exists(dst + "/sub/b"));
      EXPECT_EQ(result.summary.notAligned, 1u);
    } else {
      EXPECT_EQ(ReadFile(dst + "/sub/b"), "bee");
    }
    if (!noLink) {
      EXPECT_TRUE(fs::is_symlink(dst + "/link"));
    }
    char line[1024];
    std::snprintf(line, sizeof line, kLogMovedNotAsListed, testing::Native(dst + "/sub/b").c_str(),
                  testing::Native(src + "/sub/b").c_str());
    EXPECT_EQ(Count(line), change ? 1 : 0) << logText;
    EXPECT_EQ(Count("not what the manifest lists"), change ? 1 : 0) << logText;
  }
}

// With a manifest, -changed compares a target it left out with the manifest's entry: an edit
// that keeps size and time is copied after all, a file whose path holds fgprint.txt (in no
// fingerprint) included, with or without the fingerprint file.
TEST_F(VerifiedAlignmentTest, WithAManifestChangedComparesALeftOutTargetWithItsEntry) {
  for (bool withFingerprint : {true, false}) {
    SCOPED_TRACE(withFingerprint ? "with fgprint.txt" : "without fgprint.txt");
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteListedSource({{"a", "ay"}, {"b", "bee"}, {"sub/fgprint.txt", "that"}}, withFingerprint);
    ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
    if (!RewriteKeepingSizeAndTime(dst + "/b", "BEE") ||
        !RewriteKeepingSizeAndTime(dst + "/sub/fgprint.txt", "THAT")) {
      GTEST_SKIP() << "this system cannot put a modification time back exactly";
    }

    LogFile closedLog;
    RecordingProgress listing(platform);
    AlignmentOptions options = tree.Options();
    options.onlyChanged = true;
    ASSERT_EQ(Aligner(platform, closedLog, listing).DryRun(options).outcome, AlignmentOutcome::kOk);
    std::vector<std::string> listed;
    for (const std::string& call : listing.calls) {
      if (call.rfind("info: ", 0) == 0) listed.push_back(call);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed,
              (std::vector<std::string>{"info: copy " + testing::Native(src + "/b") + " -> " +
                                            testing::Native(dst + "/b"),
                                        "info: copy " + testing::Native(src + "/sub/fgprint.txt") +
                                            " -> " + testing::Native(dst + "/sub/fgprint.txt")}));

    platform.pauses = 0;
    EXPECT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
    EXPECT_EQ(ReadFile(dst + "/b"), "bee");
    EXPECT_EQ(ReadFile(dst + "/sub/fgprint.txt"), "that");
    EXPECT_EQ(platform.pauses, 2);
    EXPECT_EQ(Count("aligned successfully."), 2) << logText;
    // Nothing differs any more: the next run copies nothing.
    platform.pauses = 0;
    EXPECT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
    EXPECT_EQ(platform.pauses, 0);
  }
}

}  // namespace
}  // namespace corvata

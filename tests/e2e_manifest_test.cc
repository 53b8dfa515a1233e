// A source with a manifest, by the built program: each change that a CRC-32 fingerprint lets
// through is a mismatch that touches nothing and names what differs; an unchanged tree aligns,
// manifest and all, and a tree without one is checked as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::Lines;
using testing::PathExists;
using testing::ReadFile;
using testing::ReadLog;
using testing::RunCorvata;
using testing::Snapshot;
using testing::TempDir;
using testing::WriteFile;

class ManifestTest : public ::testing::Test {
 protected:
  // The tree of the example: a version, a script and a text, then its fingerprint and manifest.
  void Publish() {
    fs::remove_all(src);
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.bat", "run-this\n");
    WriteFile(src + "/b.txt", "harmless\n");
    WriteFile(src + "/sub/fgprint.txt", "in no fingerprint, yet listed\n");
    ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
    ASSERT_TRUE(PathExists(src + "/fgprint.txt.manifest"));
  }
  ProcessResult Run(const std::vector<std::string>& arguments) {
    return RunCorvata(arguments, {"XDG_STATE_HOME=" + state.path()});
  }
  ProcessResult Align(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"-source", src, "-target", dst, "-log"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Run(arguments);
  }
  std::vector<std::string> LogLines() { return Lines(ReadLog(state / "corvata.log")); }

  TempDir tmp;
  TempDir state;
  std::string src = tmp / "s";
  std::string dst = tmp / "t";
};

TEST_F(ManifestTest, EachChangeTheFingerprintMissesIsAMismatchThatTouchesNothing) {
  static const struct {
    const char* name;
    std::function<void(const std::string& s)> change;
    std::vector<std::string> said;
  } cases[] = {
      {"contents swapped",
       [](const std::string& s) {
         fs::rename(s + "/a.bat", s + "/x");
         fs::copy_file(s + "/b.txt", s + "/a.bat");
         fs::remove(s + "/b.txt");
         fs::rename(s + "/x", s + "/b.txt");
       },
       {"Manifest mismatch: a.bat changed.", "Manifest mismatch: b.txt changed."}},
      {"a pair of equal files, an empty file, a rename",
       [](const std::string& s) {
         WriteFile(s + "/e1.bat", "evil\n");
         WriteFile(s + "/e2.bat", "evil\n");
         WriteFile(s + "/empty.cmd", "");
         fs::rename(s + "/b.txt", s + "/renamed.txt");
       },
       {"Manifest mismatch: b.txt missing.", "Manifest mismatch: e1.bat not listed.",
        "Manifest mismatch: e2.bat not listed.", "Manifest mismatch: empty.cmd not listed.",
        "Manifest mismatch: renamed.txt not listed."}},
      {"a file whose name holds fgprint.txt",
       [](const std::string& s) { WriteFile(s + "/evil-fgprint.txt.exe", "MZ"); },
       {"Manifest mismatch: evil-fgprint.txt.exe not listed."}},
      {"a listed file the fingerprint leaves out, changed",
       [](const std::string& s) { WriteFile(s + "/sub/fgprint.txt", "changed\n"); },
       {"Manifest mismatch: sub/fgprint.txt changed."}},
      {"a fingerprint file written to match a changed tree",
       [](const std::string& s) {
         WriteFile(s + "/a.bat", "run-that\n");
         fs::rename(s + "/fgprint.txt.manifest", s + "/kept");
         ASSERT_EQ(RunCorvata({"-source", s, "-target", s, "-getfingerprint"}).exitStatus, 0);
         fs::rename(s + "/kept", s + "/fgprint.txt.manifest");
       },
       // A copy refuses the two numbers before it reads the tree (a dry run, which reads it
       // first, names a.bat).
       {"Manifest mismatch: its fingerprint 3122910595 is not fgprint.txt's 486462629."}},
      {"more differences than are named",
       [](const std::string& s) {
         for (char c = 'a'; c <= 'g'; ++c) WriteFile(s + "/new-" + c, std::string(1, c));
       },
       {"Manifest mismatch: new-a not listed.", "Manifest mismatch: new-b not listed.",
        "Manifest mismatch: new-c not listed.", "Manifest mismatch: new-d not listed.",
        "Manifest mismatch: new-e not listed.", "Manifest mismatch: 2 more differences."}},
      {"a fingerprint file of another number",
       [](const std::string& s) { WriteFile(s + "/fgprint.txt", "7"); },
       {"Manifest mismatch: its fingerprint 3122910595 is not fgprint.txt's 7."}},
      {"a manifest of another number and no fingerprint file",
       [](const std::string& s) {
         fs::remove(s + "/fgprint.txt");
         std::string text = ReadFile(s + "/fgprint.txt.manifest");
         text.replace(text.find("fingerprint 3122910595"), 22, "fingerprint 3122910596");
         WriteFile(s + "/fgprint.txt.manifest", text);
       },
       {"Manifest mismatch: its fingerprint 3122910596 is not the tree's 3122910595."}},
      {"a manifest whose version is not vs.txt's",
       [](const std::string& s) {
         std::string text = ReadFile(s + "/fgprint.txt.manifest");
         text.replace(text.find("\nversion 1\n"), 11, "\nversion 4\n");
         WriteFile(s + "/fgprint.txt.manifest", text);
       },
       {"Manifest mismatch: its version 4 is not the source's vs.txt 1."}},
      {"a manifest cut short",
       [](const std::string& s) {
         const std::string text = ReadFile(s + "/fgprint.txt.manifest");
         WriteFile(s + "/fgprint.txt.manifest", text.substr(0, text.size() - 3));
       },
       {"Manifest mismatch: " + testing::Native(std::string("/MANIFEST")).substr(1) +
        ": the last line has no line end: the manifest is cut short."}},
      {"a manifest made a directory",
       [](const std::string& s) {
         fs::remove(s + "/fgprint.txt.manifest");
         fs::create_directory(s + "/fgprint.txt.manifest");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Publish();
    c.change(src);
    fs::remove_all(dst);
    const auto sourceBefore = Snapshot(src);
    const ProcessResult result = Align();
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_FALSE(PathExists(dst));
    EXPECT_EQ(Snapshot(src), sourceBefore);
    std::vector<std::string> said = c.said;
    for (std::string& line : said) {
      const std::size_t at = line.find("MANIFEST");
      if (at != std::string::npos) line.replace(at, 8, src + "/fgprint.txt.manifest");
    }
    std::vector<std::string> err = Lines(result.err);
    std::vector<std::string> log = LogLines();
    if (said.empty()) {
      // Whatever the system says of it, the manifest is said to be unreadable.
      ASSERT_EQ(err.size(), 2u) << result.err;
      EXPECT_EQ(
          err[0].rfind("Manifest mismatch: cannot read " + src + "/fgprint.txt.manifest: ", 0), 0u)
          << err[0];
      said = {err[0]};
    }
    said.push_back("Data corrupted!");
    EXPECT_EQ(err, said);
    ASSERT_GE(log.size(), said.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - 1 - said.size(), log.end() - 1), said);
    // The copy is compared as it is staged: whatever was staged is gone again.
    EXPECT_EQ(log.back().rfind("Aligned 0 of ", 0), 0u) << log.back();
  }
}

TEST_F(ManifestTest, MovesDryRunsAndNomsgRefuseTheSameWay) {
  Publish();
  WriteFile(src + "/a.bat", "run-that\n");
  const auto sourceBefore = Snapshot(src);
  ProcessResult result = Align({"-nomsg"});
  EXPECT_EQ(result.exitStatus, 2);
  // -nomsg keeps only the message box away: what differs, and that the data is corrupted, are
  // still said.
  EXPECT_EQ(Lines(result.err),
            (std::vector<std::string>{"Manifest mismatch: a.bat changed.", "Data corrupted!"}));
  result = Align({"-move"});
  EXPECT_EQ(result.exitStatus, 2);
  result = Align({"-dryrun"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Snapshot(src), sourceBefore);
  EXPECT_FALSE(PathExists(dst));
}

TEST_F(ManifestTest, AnUnchangedTreeAlignsWithItsManifestWhichChecksTheTargetLater) {
  Publish();
  ProcessResult result = Align({"-changed"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(dst),
            (std::vector<std::string>{"a.bat", "b.txt", "fgprint.txt", "fgprint.txt.manifest",
                                      "sub/fgprint.txt", "vs.txt"}));
  EXPECT_EQ(Snapshot(dst).size(), Snapshot(src).size());
  for (const std::string& file : FilesBelow(src)) {
    EXPECT_EQ(ReadFile(dst + "/" + file), ReadFile(src + "/" + file)) << file;
  }
  // The target, taken as a source, checks against the manifest it received.
  const std::string again = tmp / "again";
  result = Run({"-source", dst, "-target", again, "-dryrun"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  WriteFile(dst + "/b.txt", "edited on the workstation\n");
  result = Run({"-source", dst, "-target", again, "-dryrun"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(Lines(result.err),
            (std::vector<std::string>{"Manifest mismatch: b.txt changed.", "Data corrupted!"}));
}

TEST_F(ManifestTest, WithoutAManifestTheTreeIsCheckedAsBefore) {
  Publish();
  fs::remove(src + "/fgprint.txt.manifest");
  // A swap keeps the exclusive-or of the CRCs: the fingerprint alone cannot tell.
  WriteFile(src + "/a.bat", "harmless\n");
  WriteFile(src + "/b.txt", "run-this\n");
  ProcessResult result = Align();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFile(dst + "/a.bat"), "harmless\n");
  WriteFile(src + "/b.txt", "run-that\n");
  result = Align();
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(Lines(result.err), std::vector<std::string>{"Data corrupted!"});
}

// A share updated while a client copies from it: once the first file is staged in the target,
// every source file not placed yet is rewritten with its size kept. The files are staged and
// checked before any is placed: the run ends 2, with nothing of the new tree in the target and no
// staged file left. Put back, the same tree aligns with exit 0.
TEST_F(ManifestTest, ASourceFileChangedDuringTheRunIsAMismatchAndLeavesTheTargetUntouched) {
  Publish();
  std::map<std::string, std::string> published;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "many/f" + std::to_string(i);
    published[name] = "published " + std::to_string(1000 + i) + "\n";
    WriteFile(src + "/" + name, published[name]);
  }
  ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  for (const std::string& file : FilesBelow(src)) published[file] = ReadFile(src + "/" + file);

  std::vector<std::string> rewritten;
  ProcessResult result;
  std::thread run([&] { result = Align(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(fs::exists(dst + "/many") && !fs::is_empty(dst + "/many")) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 30; ++i) {
    const std::string name = "many/f" + std::to_string(i);
    if (PathExists(dst + "/" + name)) continue;
    WriteFile(src + "/" + name, "REWRITTEN " + std::to_string(1000 + i) + "\n");
    rewritten.push_back(name);
  }
  run.join();
  ASSERT_FALSE(rewritten.empty());
  EXPECT_EQ(result.exitStatus, 2) << result.err;
  EXPECT_NE(result.err.find("Manifest mismatch: many/f"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Data corrupted!"), std::string::npos) << result.err;
  // The target the run made is gone again, staged files and all.
  EXPECT_FALSE(PathExists(dst)) << (PathExists(dst) ? FilesBelow(dst).size() : 0);

  for (const std::string& name : rewritten) WriteFile(src + "/" + name, published[name]);
  result = Align({"-changed"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const auto& [name, contents] : published) EXPECT_EQ(ReadFile(dst + "/" + name), contents);
}

// -changed leaves out a target of the source's size and time; with a manifest it still reads it
// and compares it with its entry, so an edit on the workstation that kept both is undone, a file
// in no fingerprint included, and the fingerprint file need not be there.
TEST_F(ManifestTest, ChangedCopiesALeftOutTargetThatIsNotItsEntry) {
  for (bool withFingerprint : {true, false}) {
    SCOPED_TRACE(withFingerprint ? "with fgprint.txt" : "without fgprint.txt");
    fs::remove_all(dst);
    Publish();
    if (!withFingerprint) fs::remove(src + "/fgprint.txt");
    ProcessResult result = Align({"-changed"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const char* name : {"b.txt", "sub/fgprint.txt"}) {
      const std::string target = dst + "/" + name;
      const auto time = fs::last_write_time(target);
      std::string edited = ReadFile(target);
      edited[0] ^= 0x20;
      WriteFile(target, edited);
      fs::last_write_time(target, time);
    }
    fs::remove(state / "corvata.log");
    result = Align({"-changed"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFile(dst + "/b.txt"), ReadFile(src + "/b.txt"));
    EXPECT_EQ(ReadFile(dst + "/sub/fgprint.txt"), ReadFile(src + "/sub/fgprint.txt"));
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), dst + "/b.txt aligned successfully."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), dst + "/sub/fgprint.txt aligned successfully."),
              1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Aligned 2 of 2 files, 0 not aligned, ", 0), 0u) << log.back();
  }
}

}  // namespace
}  // namespace corvata

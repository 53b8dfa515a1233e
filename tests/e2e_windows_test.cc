// The windowed Windows program end to end: corvata.exe started as a login script starts it, on
// real trees on the disk, judged by its exit status, the files it leaves and c:\corvata.log. It
// has no console; of what it prints, only the lines a script reads on standard error are looked
// at. Its message boxes are found by their caption and closed as a user would close them.
// Signed trees too, with keys and signatures by the stock minisign.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "align/rollback_state.h"
#include "fingerprint/table_crc32.h"
#include "platform/platform.h"
#include "testing/subprocess.h"
#include "testing/win32/window_probe.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RemoveTree;
using testing::TempDir;
using testing::WriteFile;

constexpr char kLog[] = "c:\\corvata.log";

// The program that the environment variable names, which CMake gives as a path of the build
// machine (Wine's drive Z: is that machine's root); fallback when the variable is unset.
std::string ProgramNamedBy(const char* variable, const char* fallback) {
  const char* named = std::getenv(variable);
  std::string path = named != nullptr ? named : fallback;
  if (!path.empty() && path[0] == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return path;
}

// The program under test: CORVATA_BINARY.
std::string Program() { return ProgramNamedBy("CORVATA_BINARY", "corvata.exe"); }

struct Outcome {
  int exitStatus = -1;
  std::vector<std::string> boxes;  // the texts of the boxes captioned corvata, in order
  std::string err;                 // what reached the standard error it was given
};

// Runs the program and closes every box captioned "corvata" it shows, until it ends.
// environment holds changes, as ProcessOptions takes them.
Outcome RunProgram(const std::vector<std::string>& arguments,
                   const std::string& program = Program(),
                   const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::atomic<bool> done{false};
  ProcessResult result;
  std::thread runner([&] {
    ProcessOptions options;
    options.environment = environment;
    result = RunProcess(argv, options);
    done = true;
  });
  Outcome outcome;
  while (!done) {
    if (auto text = CloseBoxCaptioned("corvata", std::chrono::milliseconds(200))) {
      outcome.boxes.push_back(*text);
      // A box closed by the OK button is gone before the next look.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  runner.join();
  outcome.exitStatus = result.exitStatus;
  outcome.err = result.err;
  return outcome;
}

std::uint32_t Crc(const std::string& text) { return TableCrc32(0, text.data(), text.size()); }

class WindowsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src + "\\vs.txt", "2\r\n");
    WriteFile(src + "\\a.txt", "alpha");
    WriteFile(src + "\\sub\\b.txt", "beta");
    WriteFile(dst + "\\vs.txt", "1\r\n");
    WriteFile(dst + "\\sub\\b.txt", "old beta");
    std::error_code ignored;
    fs::remove(kLog, ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(kLog, ignored);
  }

  // The log's lines, each with its line end; the last one ends too.
  static std::vector<std::string> LogLines() {
    const std::string text = ReadFile(kLog);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size() - 1;
      lines.push_back(text.substr(at, end + 1 - at));
      at = end + 1;
    }
    return lines;
  }

  TempDir tmp;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
};

TEST_F(WindowsEndToEndTest, CopyAlignsEveryFileAndLogsEachLineWithCrLf) {
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "beta");
  EXPECT_EQ(ReadFile(dst + "\\vs.txt"), "2\r\n");
  EXPECT_EQ(FilesBelow(src), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));

  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u) << ReadFile(kLog);
  EXPECT_EQ(lines[0], "Fingerprint file not found\r\n");
  // The summary closes the log.
  EXPECT_EQ(lines.back().rfind("Aligned 3 of 3 files, 0 not aligned, in ", 0), 0u) << lines.back();
  EXPECT_TRUE(lines.back().ends_with(" s.\r\n")) << lines.back();
  lines.pop_back();
  std::sort(lines.begin() + 1, lines.end());
  std::vector<std::string> expected;
  for (const char* name : {"a.txt", "sub\\b.txt", "vs.txt"}) {
    expected.push_back(dst + "\\" + name + " added to aligned list.\r\n");
    expected.push_back(dst + "\\" + name + " aligned successfully.\r\n");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(WindowsEndToEndTest, WithoutLogAnOlderLogIsLeftAsItWas) {
  WriteFile(kLog, "an older run\r\n");
  EXPECT_EQ(RunProgram({"-source", src, "-target", dst}).exitStatus, 0);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(kLog), "an older run\r\n");
}

TEST_F(WindowsEndToEndTest, ALogHeldByAnotherInstanceLeavesTheRunWithoutOne) {
  Platform& platform = SystemPlatform();
  Handle held = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(kLog, &held), 0);
  ASSERT_EQ(platform.Write(held, "first instance\r\n", 16), 0);
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  platform.Close(held);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(kLog), "first instance\r\n");
}

TEST_F(WindowsEndToEndTest, MoveTakesEveryFileAwayFromTheSource) {
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-move"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "beta");
  EXPECT_TRUE(FilesBelow(src).empty());
  EXPECT_FALSE(fs::exists(kLog));
}

TEST_F(WindowsEndToEndTest, AWrittenFingerprintLetsTheAlignmentRun) {
  Outcome written = RunProgram({"-source", src, "-target", src, "-getfingerprint"});
  EXPECT_EQ(written.exitStatus, 0);
  EXPECT_EQ(written.boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadFile(src + "\\fgprint.txt"),
            std::to_string(Crc("2\r\n") ^ Crc("alpha") ^ Crc("beta")));
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));

  Outcome aligned = RunProgram({"-source", src, "-target", dst});
  EXPECT_EQ(aligned.exitStatus, 0);
  EXPECT_EQ(FilesBelow(dst),
            (std::vector<std::string>{"a.txt", "fgprint.txt", "fgprint.txt.manifest", "sub/b.txt",
                                      "vs.txt"}));
}

// Two files that swap their contents keep the fingerprint; the manifest tells, in the log.
TEST_F(WindowsEndToEndTest, AManifestCatchesASwapThatTheFingerprintMisses) {
  ASSERT_EQ(RunProgram({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  WriteFile(src + "\\a.txt", "beta");
  WriteFile(src + "\\sub\\b.txt", "alpha");
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-nomsg", "-log"});
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
  // No key is trusted beside this test's program: the log says that nothing was verified. The
  // copy is compared as it is staged: what differs is logged, and no file was selected or placed.
  const std::string log = ReadFile(kLog);
  EXPECT_EQ(log.rfind("The manifest's signature was not checked: no key is trusted.\r\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("\r\nManifest mismatch: a.txt changed.\r\nManifest mismatch: sub/b.txt "
                     "changed.\r\nData corrupted!\r\nAligned 0 of 0 files, 0 not aligned, in "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("aligned successfully"), std::string::npos) << log;
}

TEST_F(WindowsEndToEndTest, AMismatchWithNomsgEndsWith2WithoutABoxOrATransfer) {
  WriteFile(src + "\\fgprint.txt", "1");
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-nomsg", "-log"});
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "old beta");
  // Why nothing was aligned, then the summary: not one file was selected or placed.
  const std::string log = ReadFile(kLog);
  EXPECT_EQ(log.find("added to aligned list"), std::string::npos) << log;
  EXPECT_NE(log.find("Data corrupted!\r\nAligned 0 of 0 files, 0 not aligned, in "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("aligned successfully"), std::string::npos) << log;
}

TEST_F(WindowsEndToEndTest, ATargetThatIsAHardLinkToItsSourceIsCopiedOverOrMovedOnto) {
  fs::remove(dst + "\\a.txt");
  fs::create_hard_link(src + "\\a.txt", dst + "\\a.txt");
  Outcome copied = RunProgram({"-source", src, "-target", dst});
  EXPECT_EQ(copied.exitStatus, 0);
  EXPECT_EQ(copied.boxes, std::vector<std::string>{});
  EXPECT_EQ(fs::hard_link_count(src + "\\a.txt"), 1u);
  EXPECT_EQ(fs::hard_link_count(dst + "\\a.txt"), 1u);
  EXPECT_EQ(ReadFile(src + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");

  fs::remove(dst + "\\a.txt");
  fs::create_hard_link(src + "\\a.txt", dst + "\\a.txt");
  Outcome moved = RunProgram({"-source", src, "-target", dst, "-move"});
  EXPECT_EQ(moved.exitStatus, 0);
  EXPECT_EQ(moved.boxes, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(src + "\\a.txt"));
  EXPECT_EQ(fs::hard_link_count(dst + "\\a.txt"), 1u);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
}

TEST_F(WindowsEndToEndTest, AReadOnlyTargetFailsItsCopyWith1AndTheRestIsAligned) {
  WriteFile(dst + "\\a.txt", "old alpha");
  fs::permissions(dst + "\\a.txt", fs::perms::owner_write, fs::perm_options::remove);
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "old alpha");
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "beta");
  // Left writable, so that the next run replaces it.
  EXPECT_NE(fs::status(dst + "\\a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), dst + "\\a.txt not aligned: error code 5.\r\n"),
            lines.end())
      << ReadFile(kLog);
  EXPECT_EQ(RunProgram({"-source", src, "-target", dst}).exitStatus, 0);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
}

TEST_F(WindowsEndToEndTest, SourceFilesRemovedDuringTheRunAbortItWith3) {
  // Forty files take two seconds at the pace of one each 50 ms. Once the first has arrived, after
  // the listing, every source file that has not arrived yet is removed (the system's order of
  // the listing is not known here), so the next one the transfer takes is missing.
  for (int i = 0; i < 40; ++i) {
    WriteFile(src + "\\many\\f" + std::to_string(100 + i), std::to_string(i));
  }
  auto name = [](int i) { return "\\many\\f" + std::to_string(100 + i); };
  std::atomic<int> removed{0};
  std::thread remover([&] {
    for (int tries = 0; tries < 600 && FilesBelow(dst + "\\many").empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 40; ++i) {
      std::error_code ec;  // the file being copied right now is open: it stays
      if (!fs::exists(dst + name(i)) && fs::remove(src + name(i), ec)) ++removed;
    }
  });
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  remover.join();
  ASSERT_GT(removed, 0);
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  // What was aligned before the abort stays aligned, each file whole.
  const std::vector<std::string> arrived = FilesBelow(dst + "\\many");
  EXPECT_FALSE(arrived.empty());
  for (int i = 0; i < 40; ++i) {
    if (fs::exists(dst + name(i))) {
      EXPECT_EQ(ReadFile(dst + name(i)), std::to_string(i));
    }
  }
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  const std::string prefix = "Align error. Copy file " + src + "\\many\\f";
  const std::string suffix = ": source not found.\r\n";
  const std::string& error = lines[lines.size() - 2];
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_TRUE(error.ends_with(suffix)) << error;
  // The summary closes the log.
  EXPECT_EQ(lines.back().rfind("Aligned ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(" files, 0 not aligned, in "), std::string::npos) << lines.back();
}

TEST_F(WindowsEndToEndTest, AnEmptyTargetIsRefusedInABoxAndEndsWith3) {
  Outcome outcome = RunProgram({"-source", src, "-target", "", "-log"});
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Empty source or target directory."});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
  EXPECT_FALSE(fs::exists(kLog));
}

// A script that gives the windowed program a standard error reads there what a console run
// prints: an abort and an unknown option, with no box for them.
TEST_F(WindowsEndToEndTest, AnAbortAndAnUnknownOptionArePrintedOnStandardErrorWithoutABox) {
  static const struct {
    const char* source;  // below tmp
    const char* reason;
  } cases[] = {{"missing", " not found."}, {"src\\a.txt", " is not a directory."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = tmp / c.source;
    Outcome outcome = RunProgram({"-source", source, "-target", dst, "-Log"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
    EXPECT_EQ(outcome.err,
              "corvata: unknown option -Log ignored (options are case-sensitive; see corvata "
              "--help).\n"
              "Align error. Source directory " +
                  source + c.reason + "\n");
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
    EXPECT_FALSE(fs::exists(kLog));
  }
}

TEST_F(WindowsEndToEndTest, QuotedPathsWithBlanksForTheProgramAndItsDirectories) {
  // As a script starts it: "C:\...\Program -h Files\corvata.exe" -source "C:\...\my source" ...
  // The program's name, cut at its first blank, would leave a -h in the options.
  const std::string program = tmp / "Program -h Files\\corvata.exe";
  fs::create_directories(tmp / "Program -h Files");
  fs::copy_file(Program(), program);
  // Names beyond any single code page cross the command line in UTF-16 and come back whole.
  const std::string source = tmp / "my source dir \xC3\xA8 \xE2\x82\xAC \xE6\xBC\xA2";
  const std::string target = tmp / "my target dir \xC3\xA8";
  ASSERT_EQ(SystemPlatform().Rename(src, source), 0);
  Outcome outcome = RunProgram({"-source", source, "-target", target}, program);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(target + "\\a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(tmp / "my"));
}

// ---- A signed tree: keys and signatures by the stock minisign, which Wine starts as the
// build machine's own program (CORVATA_MINISIGN) and which takes that machine's paths.

// path as the build machine names it: under Wine its own translation, else path itself.
std::string HostPath(const std::string& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  static const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return path;
  char* name = unixName(fs::path(std::u8string(path.begin(), path.end())).wstring().c_str());
  if (name == nullptr) return path;
  std::string host = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return host;
}

ProcessResult Minisign(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ProgramNamedBy("CORVATA_MINISIGN", "minisign"));
  return RunProcess(arguments, {});
}

// Replaces the first text in file by another.
void Edit(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = ReadFile(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  WriteFile(file, text);
}

// Each test has a rollback state of its own: %ProgramData% and %LOCALAPPDATA% below its
// directory. A copy of the program with key a in trusted-keys beside it trusts that key unasked.
class WindowsSignatureTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (Minisign({"-v"}).exitStatus != 0) {
      // The test command installs it; only a build set up by hand may lack it.
      if (std::getenv("CI") != nullptr) FAIL() << "minisign cannot be started";
      GTEST_SKIP() << "minisign cannot be started (apt-get install minisign)";
    }
    fs::create_directories(keys);
    fs::create_directories(programData);
    fs::create_directories(trusting + "\\trusted-keys");
    for (const char* name : {"a", "b"}) {
      const ProcessResult made = Minisign({"-G", "-W", "-p", HostPath(keys + "\\" + name + ".pub"),
                                           "-s", HostPath(keys + "\\" + name + ".key")});
      ASSERT_EQ(made.exitStatus, 0) << made.err;
    }
    fs::copy_file(Program(), trusting + "\\corvata.exe");
    fs::copy_file(keys + "\\a.pub", trusting + "\\trusted-keys\\a.pub");
    Publish();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(kLog, ignored);
  }
  void Publish() {
    RemoveTree(src);
    WriteFile(src + "\\vs.txt", "2\r\n");
    WriteFile(src + "\\a.bat", "run-this\r\n");
    WriteFile(src + "\\b.txt", "harmless\r\n");
    ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
    Sign("a", "version=9 tree=office");
  }
  void Sign(const std::string& key, const std::string& comment) {
    const ProcessResult made = Minisign({"-S", "-s", HostPath(keys + "\\" + key + ".key"), "-m",
                                         HostPath(manifest), "-t", comment});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    // minisign is a program of the build machine's, not Wine's: on a loaded machine what it
    // wrote has been seen here a moment late, so the signature is awaited before it is used.
    for (int i = 0; i < 50 && ReadFile(signature).find(comment) == std::string::npos; ++i) {
      ::Sleep(100);
    }
    ASSERT_NE(ReadFile(signature).find(comment), std::string::npos) << ReadFile(signature);
  }
  // The key id as minisign's public key file names it, in 16 digits.
  std::string KeyId(const std::string& key) {
    const std::string first = testing::Lines(ReadFile(keys + "\\" + key + ".pub")).at(0);
    std::string id = first.substr(first.rfind(' ') + 1);
    return std::string(16 - id.size(), '0') + id;
  }
  Outcome Run(const std::vector<std::string>& arguments, const std::string& program = Program()) {
    return RunProgram(arguments, program,
                      {"ProgramData=" + programData, "LOCALAPPDATA=" + localAppData});
  }
  Outcome Align(std::vector<std::string> extra = {}, const std::string& program = Program()) {
    std::vector<std::string> arguments = {"-source", src, "-target", dst};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Run(arguments, program);
  }
  std::vector<std::string> Trust() { return {"-trust", keys + "\\a.pub"}; }

  TempDir tmp;
  const std::string keys = tmp / "keys";
  const std::string src = tmp / "s";
  const std::string dst = tmp / "t";
  const std::string manifest = src + "\\fgprint.txt.manifest";
  const std::string signature = manifest + ".minisig";
  const std::string programData = tmp / "pd";
  const std::string localAppData = tmp / "la";
  const std::string trusting = tmp / "trusting";  // a copy of the program, key a beside it
  const std::string state = programData + "\\corvata\\corvata-rollback.state";
};

TEST_F(WindowsSignatureTest, ATrustedKeysSignatureAlignsTheTreeByTrustOrByTheKeyBesideTheProgram) {
  static const struct {
    const char* name;
    bool beside;  // the copy with the key beside it, no -trust
  } cases[] = {{"-trust", false}, {"trusted-keys beside the program", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(dst);
    RemoveTree(programData + "\\corvata");
    std::error_code ignored;
    fs::remove(kLog, ignored);
    Outcome outcome = c.beside ? Align({"-log"}, trusting + "\\corvata.exe")
                               : Align({"-log", "-trust", keys + "\\a.pub"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(FilesBelow(dst),
              (std::vector<std::string>{"a.bat", "b.txt", "fgprint.txt", "fgprint.txt.manifest",
                                        "fgprint.txt.manifest.minisig", "vs.txt"}));
    EXPECT_EQ(ReadFile(dst + "\\a.bat"), "run-this\r\n");
    EXPECT_EQ(ReadFile(dst + "\\b.txt"), "harmless\r\n");
    EXPECT_EQ(ReadFile(dst + "\\fgprint.txt.manifest"), ReadFile(manifest));
    const std::vector<std::string> log = testing::Lines(testing::ReadLog(kLog));
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "The manifest is signed by trusted key " + KeyId("a") +
                            ": version=9 tree=office"),
              log.end())
        << ReadFile(kLog);
    // Remembered in the machine's place, which this run could write; none in the user's.
    EXPECT_TRUE(testing::PathExists(state));
    EXPECT_FALSE(testing::PathExists(localAppData));
  }
}

TEST_F(WindowsSignatureTest, EachSignatureThatATrustedKeyDidNotMakeOverThisManifestIsAMismatch) {
  static const struct {
    const char* name;
    std::function<void(WindowsSignatureTest& t)> change;
    std::string said;  // KEYA, KEYB and SIG stand for what they name
  } cases[] = {
      {"a flipped byte in the manifest",
       [](WindowsSignatureTest& t) {
         // Still a manifest that reads, of a tree that matches it but for one hash digit: the
         // signature is what refuses it.
         std::string text = ReadFile(t.manifest);
         const std::size_t at = text.find(" a.bat") - 1;
         text[at] = text[at] == '0' ? '1' : '0';
         WriteFile(t.manifest, text);
       },
       "The manifest's signature by key KEYA does not verify: the manifest is not the one that "
       "was signed."},
      {"a flipped byte in the signature",
       [](WindowsSignatureTest& t) {
         std::vector<std::string> lines = testing::Lines(ReadFile(t.signature));
         lines[1][40] = lines[1][40] == 'A' ? 'B' : 'A';
         WriteFile(t.signature,
                   lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
       },
       "The manifest's signature by key KEYA does not verify: the manifest is not the one that "
       "was signed."},
      {"a changed trusted comment",
       [](WindowsSignatureTest& t) { Edit(t.signature, "version=9", "version=90"); },
       "The trusted comment of the manifest's signature by key KEYA does not verify: it was "
       "changed after signing."},
      {"a signature by another key", [](WindowsSignatureTest& t) { t.Sign("b", "version=9"); },
       "The manifest is signed by key KEYB which is not trusted."},
      {"no signature", [](WindowsSignatureTest& t) { fs::remove(t.signature); },
       "The manifest is not signed: SIG not found."},
      {"a signature without a version", [](WindowsSignatureTest& t) { t.Sign("a", "tree=office"); },
       "The manifest's signed trusted comment \"tree=office\" gives no version=N."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Publish();
    c.change(*this);
    std::string said = c.said;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"KEYA", KeyId("a")},
                                      {"KEYB", KeyId("b")},
                                      {"SIG", signature}}) {
      const std::size_t at = said.find(name);
      if (at != std::string::npos) said.replace(at, name.size(), value);
    }
    const auto sourceBefore = testing::Snapshot(src);
    // A copy that -trust names the key for, and a move by the program with the key beside it.
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(beside ? "-move, trusted-keys beside the program" : "-trust");
      const Outcome outcome = beside ? Align({"-move"}, trusting + "\\corvata.exe")
                                     : Align({"-trust", keys + "\\a.pub"});
      EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
      EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Data corrupted!"});
      EXPECT_EQ(testing::Lines(outcome.err), std::vector<std::string>{said});
      EXPECT_FALSE(testing::PathExists(dst));
      EXPECT_EQ(testing::Snapshot(src), sourceBefore);
      EXPECT_FALSE(testing::PathExists(state));
    }
  }
}

// The version a trusted key signed is remembered for the target: an older one, the same one from
// another manifest, or a tree of another name never replaces what the target holds.
TEST_F(WindowsSignatureTest, ASignedTreeCannotBeRolledBackReplayedOrSwappedForAnother) {
  ASSERT_EQ(Align(Trust()).exitStatus, 0);
  ASSERT_TRUE(testing::PathExists(state));
  // The publisher's next tree, signed as each case says; the target must keep "harmless".
  static const struct {
    const char* comment;
    int exitStatus;
    std::vector<std::string> boxes;
    std::string said;
  } cases[] = {
      {"version=3 tree=office",
       0,
       {},
       "Update refused: signed version 3 is lower than version 9 already aligned."},
      {"version=9 tree=office",
       0,
       {},
       "Update refused: signed version 9 was aligned from another manifest; publish it with a "
       "higher version."},
      {"version=10 tree=lab",
       2,
       {"Data corrupted!"},
       "The signed tree is \"lab\", but this target aligned the tree \"office\"."},
  };
  WriteFile(src + "\\b.txt", "changed by the publisher\r\n");
  ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    Sign("a", c.comment);
    const auto before = testing::Snapshot(dst);
    const std::string stateBefore = ReadFile(state);
    const Outcome outcome = Align(Trust());
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.boxes, c.boxes);
    EXPECT_EQ(testing::Lines(outcome.err), std::vector<std::string>{c.said});
    EXPECT_EQ(testing::Snapshot(dst), before);
    EXPECT_EQ(ReadFile(state), stateBefore);
  }
  // A higher version of the same tree goes through, and is the one remembered from then on.
  Sign("a", "version=10 tree=office");
  Outcome outcome = Align(Trust());
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(ReadFile(dst + "\\b.txt"), "changed by the publisher\r\n");
  Sign("a", "version=9 tree=office");
  outcome = Align(Trust());
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(testing::Lines(outcome.err),
            std::vector<std::string>{
                "Update refused: signed version 9 is lower than version 10 already aligned."});
}

// A %ProgramData%\corvata that an ordinary user made first, which that user could empty: the run
// keeps its state in the user's own place instead, says so, and goes on.
TEST_F(WindowsSignatureTest, AProgramDataPlaceThatOthersCanWriteIsPassedOverAndSaid) {
  const std::string dir = programData + "\\corvata";
  fs::create_directories(dir);
  // Anyone may make files in it, as %ProgramData% lets the Users group in its subdirectories
  // (Everyone here: Wine keeps a grant to Everyone in the file's mode, and none to a group).
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x116;;;WD)", SDDL_REVISION_1, &descriptor,
      nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  std::wstring wide = fs::path(dir).wstring();
  const DWORD set = ::SetNamedSecurityInfoW(
      wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  bool others = false;
  ASSERT_EQ(SystemPlatform().WritableByOthers(dir, &others), 0);
  if (!others) GTEST_SKIP() << "this file system keeps no access list (the unit test covers it)";

  const Outcome outcome = Align(Trust());
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  const std::string kept = localAppData + "\\corvata\\corvata-rollback.state";
  EXPECT_EQ(testing::Lines(outcome.err),
            std::vector<std::string>{"Rollback state place " + dir +
                                     " ignored: someone other than this user and the "
                                     "administrators can write it. The state is kept in " +
                                     kept + " instead."});
  EXPECT_EQ(ReadFile(dst + "\\b.txt"), "harmless\r\n");
  EXPECT_EQ(FilesBelow(dir), std::vector<std::string>{});
  EXPECT_TRUE(testing::PathExists(kept));
  // The state kept there guards the target from then on.
  Sign("a", "version=3 tree=office");
  const Outcome older = Align(Trust());
  EXPECT_EQ(older.exitStatus, 0);
  EXPECT_NE(older.err.find("Update refused: signed version 3 is lower than version 9 already "
                           "aligned."),
            std::string::npos)
      << older.err;
}

// The target by another drive letter (under Wine Z:, the root of the Unix file system) is the
// same target; a state of an earlier release, which kept it by its resolved path alone, still
// guards it, and is then kept by the volume's GUID too.
TEST_F(WindowsSignatureTest, AnotherLetterOfTheTargetTakesNoOlderTreeAndOldStatesStillCount) {
  const std::string host = HostPath(dst);
  if (host == dst) GTEST_SKIP() << "no second drive letter known for " << dst;
  std::string throughZ = "Z:" + host;
  std::replace(throughZ.begin(), throughZ.end(), '/', '\\');
  fs::create_directories(dst);
  std::string resolved;
  ASSERT_EQ(SystemPlatform().ResolvePath(dst, &resolved), 0);
  for (const bool earlierRelease : {false, true}) {
    SCOPED_TRACE(earlierRelease ? "the state of an earlier release" : "this release's state");
    if (earlierRelease) {
      std::error_code ignored;
      fs::remove(state, ignored);
      ASSERT_EQ(WriteRollbackState(SystemPlatform(), state,
                                   {{resolved, {9, std::string(64, '0'), "office"}}}),
                0);
    } else {
      Sign("a", "version=9 tree=office");
      ASSERT_EQ(Align(Trust()).exitStatus, 0);
    }
    Sign("a", "version=8 tree=office");
    const Outcome older = Run({"-source", src, "-target", throughZ, "-trust", keys + "\\a.pub"});
    EXPECT_EQ(older.exitStatus, 0);
    EXPECT_NE(older.err.find("Update refused: signed version 8 is lower than version 9 already "
                             "aligned."),
              std::string::npos)
        << older.err;
  }
  // Both keys are kept: the volume's GUID path and the resolved path.
  RollbackState read;
  ASSERT_EQ(ReadRollbackState(SystemPlatform(), state, &read), "");
  std::string stable;
  ASSERT_EQ(SystemPlatform().StablePathName(dst, &stable), 0);
  EXPECT_EQ(stable.rfind("\\\\?\\Volume{", 0), 0u) << stable;
  Sign("a", "version=10 tree=office");
  ASSERT_EQ(Run({"-source", src, "-target", throughZ, "-trust", keys + "\\a.pub"}).exitStatus, 0);
  ASSERT_EQ(ReadRollbackState(SystemPlatform(), state, &read), "");
  ASSERT_EQ(read.count(stable), 1u) << FormatRollbackState(read);
  EXPECT_EQ(read.at(stable).version, 10u);
  ASSERT_EQ(read.count(resolved), 1u) << FormatRollbackState(read);
  EXPECT_EQ(read.at(resolved).version, 10u);
}

}  // namespace
}  // namespace corvata

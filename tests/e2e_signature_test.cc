// A signed manifest, by the built program, with keys and signatures that the stock minisign
// makes as the test runs: once a key is trusted only a manifest that it signed, unchanged, with
// a version in its trusted comment, lets a tree through; each other case touches nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/subprocess.h"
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

ProcessResult Minisign(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"minisign"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, {});
}

class SignatureTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (Minisign({"-v"}).exitStatus != 0) {
      // The test command installs it; only a build set up by hand may lack it.
      if (std::getenv("CI") != nullptr) FAIL() << "minisign is not installed";
      GTEST_SKIP() << "minisign is not installed (apt-get install minisign)";
    }
    fs::create_directory(keys);
    fs::permissions(keys, fs::perms::owner_all);
    for (const char* name : {"a", "b"}) {
      const ProcessResult made = Minisign(
          {"-G", "-p", keys + "/" + name + ".pub", "-s", keys + "/" + name + ".key", "-W"});
      ASSERT_EQ(made.exitStatus, 0) << made.err;
    }
    Publish();
  }
  void Publish() {
    fs::remove_all(src);
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.bat", "run-this\n");
    WriteFile(src + "/b.txt", "harmless\n");
    ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
    Sign("a", "version=9 tree=office");
  }
  void Sign(const std::string& key, const std::string& comment) {
    const ProcessResult signed_ =
        Minisign({"-S", "-s", keys + "/" + key + ".key", "-m", src + "/fgprint.txt.manifest", "-t",
                  comment, "-c", "signed by the publisher"});
    ASSERT_EQ(signed_.exitStatus, 0) << signed_.err;
  }
  // The key id as minisign's public key file names it, in 16 digits.
  std::string KeyId(const std::string& key) {
    const std::string first = Lines(ReadFile(keys + "/" + key + ".pub")).at(0);
    std::string id = first.substr(first.rfind(' ') + 1);
    return std::string(16 - id.size(), '0') + id;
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
  // Replaces the first text in file by another.
  static void Edit(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = ReadFile(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteFile(file, text);
  }

  TempDir tmp;
  TempDir state;
  const std::string keys = tmp / "keys";
  const std::string src = tmp / "s";
  const std::string dst = tmp / "t";
  const std::string signature = src + "/fgprint.txt.manifest.minisig";
};

TEST_F(SignatureTest, ATrustedKeysSignatureAlignsTheTreeWhateverItsUntrustedComment) {
  Edit(signature, "signed by the publisher", "version=1 is what this says, and nobody minds");
  ProcessResult result = Align({"-trust", keys + "/a.pub"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(dst),
            (std::vector<std::string>{"a.bat", "b.txt", "fgprint.txt", "fgprint.txt.manifest",
                                      "fgprint.txt.manifest.minisig", "vs.txt"}));
  const std::vector<std::string> log = LogLines();
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "The manifest is signed by trusted key " + KeyId("a") + ": version=9 tree=office"),
      log.end())
      << ReadLog(state / "corvata.log");

  // Without a trusted key the manifest still guards the tree, and the log says what it did not.
  fs::remove_all(dst);
  result = Align();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> unchecked = LogLines();
  EXPECT_NE(std::find(unchecked.begin(), unchecked.end(),
                      "The manifest's signature was not checked: no key is trusted."),
            unchecked.end());
  // A tree without a manifest says nothing of signatures.
  fs::remove_all(dst);
  fs::remove(src + "/fgprint.txt.manifest");
  fs::remove(signature);
  result = Align();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(line.find("signature"), std::string::npos) << line;
  }
}

TEST_F(SignatureTest, EachSignatureThatATrustedKeyDidNotMakeOverThisManifestIsAMismatch) {
  const std::string manifest = src + "/fgprint.txt.manifest";
  const std::string a = KeyId("a");
  static const struct {
    const char* name;
    std::function<void(SignatureTest& t)> change;
    std::vector<std::string> said;  // KEYA, KEYB, SRC and PUBA stand for what they name
  } cases[] = {
      {"a flipped byte in the manifest",
       [](SignatureTest& t) {
         // Still a manifest that reads, of a tree that matches it but for one hash digit: the
         // signature is what refuses it, before the tree is read.
         std::string text = ReadFile(t.src + "/fgprint.txt.manifest");
         const std::size_t at = text.find(" a.bat") - 1;
         text[at] = text[at] == '0' ? '1' : '0';
         WriteFile(t.src + "/fgprint.txt.manifest", text);
       },
       {"The manifest's signature by key KEYA does not verify: the manifest is not the one that "
        "was signed."}},
      {"a flipped byte in the signature",
       [](SignatureTest& t) {
         std::vector<std::string> lines = Lines(ReadFile(t.signature));
         lines[1][40] = lines[1][40] == 'A' ? 'B' : 'A';
         WriteFile(t.signature,
                   lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
       },
       {"The manifest's signature by key KEYA does not verify: the manifest is not the one that "
        "was signed."}},
      {"a changed trusted comment",
       [](SignatureTest& t) { Edit(t.signature, "version=9", "version=90"); },
       {"The trusted comment of the manifest's signature by key KEYA does not verify: it was "
        "changed after signing."}},
      {"a signature by another key",
       [](SignatureTest& t) { t.Sign("b", "version=9"); },
       {"The manifest is signed by key KEYB which is not trusted."}},
      {"no signature",
       [](SignatureTest& t) { fs::remove(t.signature); },
       {"The manifest is not signed: SRC/fgprint.txt.manifest.minisig not found."}},
      {"a signature without a version",
       [](SignatureTest& t) { t.Sign("a", "tree=office"); },
       {"The manifest's signed trusted comment \"tree=office\" gives no version=N."}},
      {"no manifest",
       [](SignatureTest& t) {
         fs::remove(t.src + "/fgprint.txt.manifest");
         fs::remove(t.signature);
       },
       {"The source has no signed manifest: SRC/fgprint.txt.manifest not found, and a key is "
        "trusted."}},
      {"the trusted key's file writable by others",
       [](SignatureTest& t) {
         fs::permissions(t.keys + "/a.pub", fs::perms::others_write, fs::perm_options::add);
       },
       {"Key file PUBA ignored: someone other than this user and the administrators can write "
        "it.",
        "The manifest is signed by key KEYA which is not trusted."}},
      {"the trusted key's directory writable by its group",
       [](SignatureTest& t) {
         fs::permissions(t.keys, fs::perms::group_write, fs::perm_options::add);
         // Root's group is root's alone; any other group counts (another user's is one).
         if (::getegid() == 0) {
           ASSERT_EQ(::chown(t.keys.c_str(), static_cast<uid_t>(-1), 12345), 0);
         }
       },
       {"Key file PUBA ignored: someone other than this user and the administrators can write "
        "KEYS/.",
        "The manifest is signed by key KEYA which is not trusted."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Publish();
    fs::permissions(keys, fs::perms::owner_all);
    fs::permissions(keys + "/a.pub", fs::perms::owner_read | fs::perms::owner_write);
    c.change(*this);
    std::vector<std::string> said;
    for (std::string line : c.said) {
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"KEYA", a},
                                        {"KEYB", KeyId("b")},
                                        {"SRC", src},
                                        {"PUBA", keys + "/a.pub"},
                                        {"KEYS", keys}}) {
        const std::size_t at = line.find(name);
        if (at != std::string::npos) line.replace(at, name.size(), value);
      }
      said.push_back(line);
    }
    said.push_back("Data corrupted!");
    const auto sourceBefore = Snapshot(src);
    for (const char* mode : {"-changed", "-move"}) {
      SCOPED_TRACE(mode);
      const ProcessResult result = Align({mode, "-trust", keys + "/a.pub"});
      EXPECT_EQ(result.exitStatus, 2) << result.err;
      EXPECT_EQ(Lines(result.err), said);
      EXPECT_FALSE(PathExists(dst));
      EXPECT_EQ(Snapshot(src), sourceBefore);
      const std::vector<std::string> log = LogLines();
      ASSERT_GE(log.size(), said.size() + 1);
      EXPECT_EQ(std::vector<std::string>(log.end() - 1 - said.size(), log.end() - 1), said);
    }
  }
}

TEST_F(SignatureTest, AKeyFileThatCannotBeUsedStillAsksForASignature) {
  // Whoever can make the key unreadable must not turn the check off: an unsigned tree is refused.
  fs::remove(signature);
  static const struct {
    const char* name;
    std::string file;
    std::string said;
  } cases[] = {
      {"missing", "/nonexistent/corvata.pub",
       "Key file /nonexistent/corvata.pub ignored: cannot read it: No such file or directory."},
      {"no name", "", "A key file was asked for without a name: no key is read from it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Align({"-trust", c.file});
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(Lines(result.err),
              (std::vector<std::string>{c.said,
                                        "The manifest is not signed: " + signature + " not found.",
                                        "Data corrupted!"}));
    EXPECT_FALSE(PathExists(dst));
  }
  // A file that is no key, the same.
  WriteFile(keys + "/bad.pub", "untrusted comment: x\nnot a key\n");
  const ProcessResult result = Align({"-trust", keys + "/bad.pub"});
  EXPECT_EQ(result.exitStatus, 2) << result.err;
  EXPECT_EQ(Lines(result.err).at(0),
            "Key file " + keys + "/bad.pub ignored: its key is not a minisign key.");
}

// However -trust is written it asks for a signature, here missing; a near miss of it would let
// the unsigned tree in, so it is refused before anything is read, with -nomsg too.
TEST_F(SignatureTest, EveryWayOfWritingTrustAsksForASignatureAndANearMissIsRefused) {
  fs::remove(signature);
  const std::string key = keys + "/a.pub";
  static const struct {
    std::vector<std::string> written;  // "KEY" stands for the key file
    int status;
    std::string said;  // the first line on standard error
  } cases[] = {
      {{"-trust", "KEY"}, 2, "The manifest is not signed: "},
      {{"--trust", "KEY"}, 2, "The manifest is not signed: "},
      {{"-trust=KEY"}, 2, "The manifest is not signed: "},
      {{"--trust=KEY"}, 2, "The manifest is not signed: "},
      {{"-Trust", "KEY"}, 3, "unknown option -Trust: did you mean -trust?"},
      {{"--TRUST=KEY"}, 3, "unknown option --TRUST: did you mean -trust?"},
      {{"-trusT=KEY", "-nomsg"}, 3, "unknown option -trusT: did you mean -trust?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.written));
    std::vector<std::string> extra;
    for (std::string word : c.written) {
      const std::size_t at = word.find("KEY");
      if (at != std::string::npos) word.replace(at, 3, key);
      extra.push_back(word);
    }
    const ProcessResult result = Align(extra);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    EXPECT_EQ(Lines(result.err).at(0).rfind(c.said, 0), 0u) << result.err;
    if (c.status == 3) {
      EXPECT_EQ(result.err, c.said + "\n");
    }
    EXPECT_FALSE(PathExists(dst));
  }
}

// The version a trusted key signed is remembered for the target: an older one, the same one from
// another manifest, or a tree of another name never replaces what the target holds.
TEST_F(SignatureTest, ASignedTreeCannotBeRolledBackReplayedOrSwappedForAnother) {
  const std::vector<std::string> trust = {"-trust", keys + "/a.pub"};
  ASSERT_EQ(Align(trust).exitStatus, 0);
  EXPECT_TRUE(PathExists(state / "corvata-rollback.state"));
  // The publisher's next tree, signed as each case says; the target must keep "harmless".
  static const struct {
    const char* comment;
    int exitStatus;
    std::string said;
  } cases[] = {
      {"version=3 tree=office", 0,
       "Update refused: signed version 3 is lower than version 9 already aligned."},
      {"version=9 tree=office", 0,
       "Update refused: signed version 9 was aligned from another manifest; publish it with a "
       "higher version."},
      {"version=10 tree=lab", 2,
       "The signed tree is \"lab\", but this target aligned the tree "
       "\"office\"."},
  };
  WriteFile(src + "/b.txt", "changed by the publisher\n");
  ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    Sign("a", c.comment);
    const auto before = Snapshot(dst);
    const ProcessResult result = Align(trust);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(Snapshot(dst), before);
  }
  // A higher version of the same tree goes through, and is the one remembered from then on.
  Sign("a", "version=10 tree=office");
  ProcessResult result = Align(trust);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFile(dst + "/b.txt"), "changed by the publisher\n");
  Sign("a", "version=9 tree=office");
  result = Align(trust);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("signed version 9 is lower than version 10"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace corvata

// Trusted keys on a POSIX system: paths with "/", links, and who may write a file.
#include "fingerprint/trusted_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/forwarding_platform.h"
#include "testing/subprocess.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Two public keys as the stock minisign wrote them.
constexpr char kKeyA[] =
    "untrusted comment: minisign public key B1C82813CCE9B407\n"
    "RWQHtOnMEyjIsZQzKluyer6bfld0AAQPbLTBCEwsmNMKe9XGBYcNrQcR\n";
constexpr char kKeyB[] =
    "untrusted comment: minisign public key BCD3A0790E69B0B\n"
    "RWQLm+aQBzrNC1Y3/xhmtYbOchK3N263hDrysmV0aSzvYrdtD/RrmiQ0\n";

// Says that others can write the paths it is told of, and answers the rest truly.
class SharedPaths : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::vector<std::string> shared;
  ErrorCode WritableByOthers(const std::string& path, bool* others) override {
    auto bare = [](std::string text) {
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      return text;
    };
    for (const std::string& p : shared) {
      if (bare(p) == bare(path)) {
        *others = true;
        return 0;
      }
    }
    return ForwardingPlatform::WritableByOthers(path, others);
  }
};

std::vector<std::string> IdsOf(const TrustedKeys& trusted) {
  std::vector<std::string> ids;
  for (const TrustedKey& key : trusted.keys) ids.push_back(KeyIdToHex(key.key.id));
  return ids;
}

class TrustedKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(keys);
    fs::permissions(keys, fs::perms::owner_all);
    WriteFile(keys + "/b.pub", kKeyB);
    WriteFile(keys + "/a.pub", kKeyA);
    WriteFile(keys + "/a.pub~", "left over by an editor");
    WriteFile(keys + "/README", "not a key");
    for (const auto& entry : fs::directory_iterator(keys)) {
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  TempDir tmp;
  const std::string keys = tmp / "keys";
  SharedPaths platform{SystemPlatform()};
};

TEST_F(TrustedKeysTest, NoKeyAskedForAsksForNoSignature) {
  const TrustedKeys trusted = LoadTrustedKeys(platform, {}, tmp / "none");
  EXPECT_TRUE(trusted.keys.empty());
  EXPECT_FALSE(trusted.required);
  EXPECT_TRUE(trusted.ignored.empty());
  fs::create_directory(tmp / "empty");
  EXPECT_FALSE(LoadTrustedKeys(platform, {}, tmp / "empty").required);
}

TEST_F(TrustedKeysTest, TheGivenFilesComeFirstThenTheDirectorysKeyFilesByName) {
  const TrustedKeys trusted = LoadTrustedKeys(platform, {keys + "/b.pub"}, keys);
  EXPECT_TRUE(trusted.required);
  EXPECT_EQ(IdsOf(trusted),
            (std::vector<std::string>{"0BCD3A0790E69B0B", "B1C82813CCE9B407", "0BCD3A0790E69B0B"}));
  EXPECT_TRUE(trusted.ignored.empty());
  ASSERT_NE(trusted.Find(trusted.keys[1].key.id), nullptr);
  EXPECT_EQ(trusted.Find(trusted.keys[1].key.id)->file, keys + "/a.pub");
  EXPECT_EQ(trusted.Find(MinisignKeyId{}), nullptr);
}

TEST_F(TrustedKeysTest, AKeyOthersCouldHaveWrittenIsIgnoredAndSaidButStillAsksForASignature) {
  static const struct {
    const char* name;
    std::vector<std::string> shared;  // below keys
    std::vector<std::string> ids;
    std::vector<std::string> ignored;
  } cases[] = {
      {"the file",
       {"/a.pub"},
       {"0BCD3A0790E69B0B"},
       {"Key file KEYS/a.pub ignored: someone other than this user and the administrators can "
        "write it."}},
      {"the directory",
       {""},
       {},
       {"Key directory KEYS ignored: someone other than this user and the administrators can "
        "write it."}},
      {"where a link leads",
       {"/elsewhere"},
       {"0BCD3A0790E69B0B"},
       {"Key file KEYS/a.pub ignored: someone other than this user and the administrators can "
        "write KEYS/elsewhere/."}},
  };
  fs::create_directory(keys + "/elsewhere");
  fs::rename(keys + "/a.pub", keys + "/elsewhere/a.pub");
  fs::create_symlink(keys + "/elsewhere/a.pub", keys + "/a.pub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.shared.clear();
    for (const std::string& below : c.shared) platform.shared.push_back(keys + below);
    const TrustedKeys trusted = LoadTrustedKeys(platform, {}, keys);
    EXPECT_TRUE(trusted.required);
    EXPECT_EQ(IdsOf(trusted), c.ids);
    std::vector<std::string> ignored;
    for (std::string line : c.ignored) {
      for (std::size_t at; (at = line.find("KEYS")) != std::string::npos;) {
        line.replace(at, 4, keys);
      }
      ignored.push_back(line);
    }
    EXPECT_EQ(trusted.ignored, ignored);
  }
}

// A directory where a zip was unpacked is no installed one: when others can write it, it is
// said at every run, emptied or not, and only a key in it asks for a signature.
TEST_F(TrustedKeysTest, AnEmptiedDirectoryOthersCanWriteIsStillSaid) {
  for (const auto& entry : fs::directory_iterator(keys)) fs::remove(entry.path());
  platform.shared = {keys};
  const TrustedKeys trusted = LoadTrustedKeys(platform, {}, keys);
  EXPECT_FALSE(trusted.required);
  EXPECT_TRUE(trusted.refusal.empty());
  EXPECT_EQ(trusted.ignored,
            (std::vector<std::string>{"Key directory " + keys +
                                      " ignored: someone other than this user and the "
                                      "administrators can write it."}));
}

// Answers truly below root, and that no one else can write the directories above it (the
// test's own temporary place is world-writable).
class SafeAbove : public ForwardingPlatform {
 public:
  SafeAbove(Platform& real, std::string root) : ForwardingPlatform(real), root_(std::move(root)) {}
  ErrorCode WritableByOthers(const std::string& path, bool* others) override {
    if (Above(path)) return Safe(others);
    return ForwardingPlatform::WritableByOthers(path, others);
  }
  ErrorCode EntriesReplaceableByOthers(const std::string& path, bool* others) override {
    if (Above(path)) return Safe(others);
    return ForwardingPlatform::EntriesReplaceableByOthers(path, others);
  }

 private:
  bool Above(const std::string& path) const { return path.rfind(root_, 0) != 0; }
  static ErrorCode Safe(bool* others) {
    *others = false;
    return 0;
  }
  std::string root_;
};

// The installed directory (a package made it; root/etc/corvata/trusted-keys here) fails
// closed, keys or none, when others can write it or anything above it, or make it anew.
TEST(InstalledKeyDirectoryTest, OthersWhoCouldWriteItOrALevelAboveRefuseEveryTree) {
  TempDir tmp;
  const std::string root = tmp / "root";
  const std::string etc = root + "/etc", conf = etc + "/corvata", dir = conf + "/trusted-keys";
  const std::string others = "someone other than this user and the administrators can write ";
  static const struct {
    const char* name;
    const char* loosened;  // below root, made 0777 ("": none)
    bool emptied;
    bool removed;       // the directory renamed away
    const char* acl;    // setfacl -m on the directory, or null
    const char* level;  // below root, that the refusal names ("": none; "it": the directory)
  } cases[] = {
      {"safe, with its key", "", false, false, nullptr, ""},
      {"safe, emptied", "", true, false, nullptr, ""},
      {"safe, never made", "", true, true, nullptr, ""},
      {"itself writable", "/etc/corvata/trusted-keys", false, false, nullptr, "it"},
      {"itself writable, emptied", "/etc/corvata/trusted-keys", true, false, nullptr, "it"},
      {"its access list", "", true, false, "u:nobody:rwx", "it"},
      {"its parent writable, renamed away", "/etc/corvata", true, true, nullptr, "/etc/corvata"},
      {"two levels up writable", "/etc", false, false, nullptr, "/etc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(dir);
    for (const std::string& d : {root, etc, conf, dir}) fs::permissions(d, fs::perms(0755));
    if (!c.emptied) WriteFile(dir + "/a.pub", kKeyA);
    if (c.removed) fs::rename(dir, conf + "/old");
    if (*c.loosened) fs::permissions(root + c.loosened, fs::perms(0777));
    if (c.acl != nullptr) {
      ASSERT_EQ(RunProcess({"setfacl", "-m", c.acl, dir}, {}).exitStatus, 0);
    }
    SafeAbove platform(SystemPlatform(), root);
    const TrustedKeys trusted = LoadTrustedKeys(platform, {}, KeyDirectory{dir, true});
    if (!*c.level) {
      EXPECT_EQ(trusted.refusal, "");
      EXPECT_EQ(trusted.required, !c.emptied);
      EXPECT_EQ(trusted.keys.size(), c.emptied ? 0u : 1u);
      continue;
    }
    const std::string level = std::string(c.level) == "it" ? "it" : root + c.level;
    EXPECT_EQ(trusted.refusal, "Key directory " + dir + " cannot be trusted: " + others + level +
                                   "; no tree is aligned until only they can.");
    EXPECT_TRUE(trusted.required);
    EXPECT_TRUE(trusted.keys.empty());
  }
}

// A link on the way is judged where it leads as well as where it sits.
TEST(InstalledKeyDirectoryTest, ALinkIsJudgedWhereItLeads) {
  TempDir tmp;
  const std::string root = tmp / "root";
  fs::create_directories(root + "/etc/corvata");
  fs::create_directories(root + "/shared/keys");
  fs::permissions(root + "/shared", fs::perms(0777));
  for (const std::string& d : {root, root + "/etc", root + "/etc/corvata", root + "/shared/keys"}) {
    fs::permissions(d, fs::perms(0755));
  }
  fs::create_directory_symlink(root + "/shared/keys", root + "/etc/corvata/trusted-keys");
  SafeAbove platform(SystemPlatform(), root);
  const std::string dir = root + "/etc/corvata/trusted-keys";
  const TrustedKeys trusted = LoadTrustedKeys(platform, {}, KeyDirectory{dir, true});
  EXPECT_EQ(trusted.refusal, "Key directory " + dir +
                                 " cannot be trusted: someone other than this user and the "
                                 "administrators can write " +
                                 root + "/shared; no tree is aligned until only they can.");
}

TEST_F(TrustedKeysTest, AFileThatIsNoUsableKeyIsIgnoredAndSaid) {
  WriteFile(keys + "/big.pub", std::string(kMaxKeyFileBytes + 1, 'A'));
  WriteFile(keys + "/two.pub", std::string(kKeyA) + kKeyB);
  const TrustedKeys trusted = LoadTrustedKeys(
      platform, {keys + "/missing.pub", keys + "/big.pub", keys + "/two.pub", keys + "/README"},
      "");
  EXPECT_TRUE(trusted.required);
  EXPECT_TRUE(trusted.keys.empty());
  EXPECT_EQ(trusted.ignored,
            (std::vector<std::string>{
                "Key file " + keys + "/missing.pub ignored: cannot read it: " +
                    platform.DescribeError(platform.errors().notFound) + ".",
                "Key file " + keys + "/big.pub ignored: it is larger than a key file.",
                "Key file " + keys + "/two.pub ignored: it has more than one key.",
                "Key file " + keys + "/README ignored: its key is not a minisign key."}));
}

}  // namespace
}  // namespace corvata

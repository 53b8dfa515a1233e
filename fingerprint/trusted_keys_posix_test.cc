// Trusted keys on a POSIX system: paths with "/", links, and who may write a file.
#include "fingerprint/trusted_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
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
       {"Key file KEYS/a.pub ignored: someone other than this user and the administrators can "
        "write KEYS/.",
        "Key file KEYS/b.pub ignored: someone other than this user and the administrators can "
        "write KEYS/."}},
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

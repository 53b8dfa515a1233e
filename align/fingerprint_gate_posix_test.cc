// The fingerprint gate on a POSIX system: top files that are pipes or devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "align/fingerprint_gate.h"
#include "fingerprint/tree_manifest.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

class NoLog : public Log {
 public:
  bool isOpen() const override { return true; }

 protected:
  void WriteLine(std::string_view) override {}
};

// A pipe, or a link to a device, in the place of the fingerprint file, the manifest or its
// signature vouches for nothing: the tree is refused at once, never waited on nor read.
TEST(FingerprintGatePosixTest, ATopFileThatIsAPipeOrADeviceIsAMismatch) {
  static const struct {
    const char* name;
    bool pipe;  // else a link to /dev/zero
    bool withManifest;
    const char* reason;  // after the path
  } cases[] = {
      {"fgprint.txt", true, true, "Fingerprint mismatch: "},
      {"fgprint.txt", true, false, "Fingerprint mismatch: "},
      {"fgprint.txt", false, false, "Fingerprint mismatch: "},
      {"fgprint.txt.manifest", true, false, "Manifest mismatch: "},
      {"fgprint.txt.manifest", false, false, "Manifest mismatch: "},
      {"fgprint.txt.manifest.minisig", true, true, "Manifest mismatch: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.pipe ? " a pipe" : " a link to /dev/zero") +
                 (c.withManifest ? " beside a manifest" : ""));
    testing::TempDir dir;
    const std::string source = dir / "s";
    testing::WriteFile(source + "/a", "alpha");
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), source, source, std::nullopt), 0);
    if (!c.withManifest) std::filesystem::remove(source + "/fgprint.txt.manifest");
    const std::string path = source + "/" + c.name;
    std::filesystem::remove(path);
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", path);
    }
    NoLog log;
    const FingerprintGate gate = CheckSourceFingerprint(SystemPlatform(), log, source, true);
    EXPECT_FALSE(gate.passes);
    EXPECT_EQ(gate.reasons,
              std::vector<std::string>{std::string(c.reason) + path + " is not a regular file."});
  }
}

}  // namespace
}  // namespace corvata

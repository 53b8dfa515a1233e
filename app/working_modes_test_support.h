// The working modes run in the test's process on the real disk, with a console that prints into
// the test.
#ifndef CORVATA_APP_WORKING_MODES_TEST_SUPPORT_H_
#define CORVATA_APP_WORKING_MODES_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "align/log_file.h"
#include "app/option_table.h"
#include "app/working_modes.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"
#include "ui/console/console_front_end.h"

namespace corvata {

// The real disk with a console that prints into the test (out, err), no pause between files, the
// current directory and the environment (environment) of the test's choosing.
class ConsolePlatform : public SpecialPlatform {
 public:
  ConsolePlatform() {
    capturePrints = true;
    environmentGiven = true;
  }
  ErrorCode CurrentDirectory(std::string* path) override {
    if (cwd.empty()) return SpecialPlatform::CurrentDirectory(path);
    *path = cwd;
    return 0;
  }
  // A relative path is resolved from the test's current directory too.
  ErrorCode ResolvePath(const std::string& path, std::string* resolved) override {
    if (cwd.empty() || std::filesystem::path(path).is_absolute()) {
      return SpecialPlatform::ResolvePath(path, resolved);
    }
    return SpecialPlatform::ResolvePath(cwd + testing::kSeparator + path, resolved);
  }
  ErrorCode OpenExclusiveLog(const std::string& path, Handle* file) override {
    if (logError != 0) return logError;
    return SpecialPlatform::OpenExclusiveLog(path, file);
  }
  // Root, who runs the tests in CI, may make any directory: a refusal is played.
  ErrorCode MakeDirectory(const std::string& path) override {
    if (!deniedDirectory.empty() && path.rfind(deniedDirectory, 0) == 0) {
      return errors().accessDenied;
    }
    return SpecialPlatform::MakeDirectory(path);
  }
  ErrorCode Read(Handle file, void* buffer, std::size_t size, std::size_t* got) override {
    if (failReads) return errors().ioError;
    return SpecialPlatform::Read(file, buffer, size, got);
  }

  std::string cwd;
  ErrorCode logError = 0;
  std::string deniedDirectory;  // MakeDirectory refuses every path that starts with it
  bool failReads = false;
};

class WorkingModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(src + "/vs.txt", "1\n");
    testing::WriteFile(src + "/a.txt", "alpha\n");
    platform.environment["XDG_STATE_HOME"] = state.path();
  }

  AlignmentResult Run(std::vector<std::string> arguments) {
    OptionTable options;
    options.Parse(arguments);
    ConsoleFrontEnd console(platform);
    LogFile log;
    AlignmentResult result = RunWorkingMode(platform, console, options, log);
    log.Close();
    return result;
  }

  testing::TempDir tmp;
  testing::TempDir state;
  std::string src = tmp / "src";
  ConsolePlatform platform;
};

}  // namespace corvata

#endif  // CORVATA_APP_WORKING_MODES_TEST_SUPPORT_H_

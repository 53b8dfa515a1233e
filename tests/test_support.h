// Helpers shared by the tests: a temporary directory that removes itself, small file utilities,
// and running the built program.
#ifndef CORVATA_TESTS_TEST_SUPPORT_H_
#define CORVATA_TESTS_TEST_SUPPORT_H_

#include <filesystem>
#include <string>
#include <vector>

#include "platform/subprocess.h"

namespace corvata::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes contents to path, creating the parent directories.
void WriteFile(const std::string& path, const std::string& contents);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
// Every regular file below dir, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& dir);

// Runs the built corvata (CORVATA_BINARY) with arguments, in directory cwd when not empty.
// environment holds changes ("NAME=value" sets, "NAME" removes); DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM are removed first, so the console front end runs unless a test asks otherwise.
ProcessResult RunCorvata(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         const std::string& cwd = std::string());

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_TEST_SUPPORT_H_

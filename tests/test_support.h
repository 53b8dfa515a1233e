// Helpers shared by the tests: a temporary directory that removes itself, small file utilities,
// and running the built program.
#ifndef CORVATA_TESTS_TEST_SUPPORT_H_
#define CORVATA_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/subprocess.h"

namespace corvata::testing {

// The separator the system writes: '/', or '\\' on Windows.
inline constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// A path length beyond what one call of the system takes, within what the tests can reach:
// beyond PATH_MAX (4096) on POSIX; on Windows beyond MAX_PATH (260) many times over, yet
// within the 4096 bytes that Wine can hand to Linux.
inline constexpr std::size_t kLongPathLength = kSeparator == '/' ? 5000 : 3200;

// text with every '/' turned into kSeparator. Tests write their paths with '/'; where the
// program's own texts are compared (log lines, listed paths), the expected ones are native.
std::string Native(std::string text);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative, with the system's separator (see Native).
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Removes path and everything below it, read-only entries too (Windows refuses to remove a
// read-only file, whoever asks). Nothing happens when there is no such path.
void RemoveTree(const std::string& path);

// Writes contents to path, creating the parent directories.
void WriteFile(const std::string& path, const std::string& contents);
// A stretch of data in a file that is otherwise holes.
struct DataPiece {
  std::uint64_t offset;
  std::size_t size;
};
// Writes a file of size bytes that holds random bytes in pieces and zeros elsewhere, the zeros
// never written, so that a file system with holes makes them holes; creates the parent
// directories. Returns the whole contents.
std::string WriteSparseFile(const std::string& path, std::uint64_t size,
                            const std::vector<DataPiece>& pieces);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The whole log file with each line end read as a line feed: the log's lines end in CR LF on
// Windows, and a carriage return inside a line is always written as an escape.
std::string ReadLog(const std::string& path);
// How many times part stands in text, overlapping ones counted.
int CountOf(const std::string& text, const std::string& part);
bool PathExists(const std::string& path);
// After a run that was refused before it began: the state directory stateDir holds nothing but,
// when the run was asked for a log and logPath lies there, corvata.log with the one line refusal,
// removed again for the next case.
void ExpectOnlyTheRefusalLogged(const std::string& stateDir, const std::string& logPath,
                                bool logAsked, const std::string& refusal);
// text cut into its lines, without their line feeds.
std::vector<std::string> Lines(const std::string& text);
// Every regular file below dir, relative to it and written with '/' on every system, sorted;
// the run's lock file (kLockFileName) and the record of the files placed (kPlacedRecordName)
// are left out here and in Snapshot.
std::vector<std::string> FilesBelow(const std::string& dir);
// Every entry below dir by its full path, with a file's contents or "<dir>" for a directory;
// empty when dir does not exist. Two equal snapshots mean nothing below dir was touched.
std::map<std::string, std::string> Snapshot(const std::string& dir);
// Each regular file below dir by its path relative to it (as FilesBelow names it), with its
// contents: what a test compares file by file, where directories do not matter.
std::map<std::string, std::string> ContentsBelow(const std::string& dir);

// Runs the built corvata (CORVATA_BINARY) with arguments, in directory cwd when not empty.
// environment holds changes ("NAME=value" sets, "NAME" removes); DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM are removed first, so the console front end runs unless a test asks otherwise.
ProcessResult RunCorvata(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         const std::string& cwd = std::string());
// The same with standard error on a pseudo-terminal (POSIX only): err holds what the program
// drew there, byte for byte.
ProcessResult RunCorvataOnTerminal(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment = {});
ProcessResult RunCorvata(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& cwd,
                         bool errorOnTerminal);

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_TEST_SUPPORT_H_

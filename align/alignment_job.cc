#include "align/alignment_job.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/corvata_exception.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint_file.h"
#include "base/parallel_for.h"
#include "fs/list_files.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

constexpr char kVersionFileName[] = "vs.txt";

// A version file that exists but cannot be opened counts as version 0, as does one whose first
// line holds no number. One that was opened but could not be read is an error: taking it for 0
// could refuse an update and report success.
int ReadVersionNumber(Platform& platform, const std::string& path) {
  FirstLine line = ReadFirstLine(platform, path);
  if (line.openError != 0) return 0;
  if (line.readError != 0) {
    throw CorvataException("Error reading " + path + ": " + platform.DescribeError(line.readError));
  }
  return ParseVersionNumber(line.text);
}

// The path that file gets under targetRoot: its place below sourceRoot, repeated there. Empty
// when the file does not lie below sourceRoot, or a root is unknown. cwd is the current
// directory, or empty when it cannot be known.
std::string MirroredPath(Platform& platform, const std::string& file, const std::string& cwd,
                         const std::string& sourceRoot, const std::string& targetRoot) {
  if (targetRoot.empty() || file.empty()) return std::string();
  // Resolved first, so that a ".." in the text cannot climb out of the root.
  const std::string full = cwd.empty() ? FullPathName(platform, file) : FullPathName(file, cwd);
  std::optional<std::string> below = PathBelow(sourceRoot, full);
  return below ? JoinPath(targetRoot, *below) : std::string();
}

// The rule of -changed: the target is a regular file (not a link, which a copy replaces) of the
// size and modification time that the copy would give it. A copy carries the time over, so an
// unchanged pair keeps matching from one run to the next.
bool LooksTheSame(Platform& platform, const std::string& source, const std::string& target) {
  FileInfo from;
  FileInfo to;
  return platform.Stat(source, true, &from) == 0 && platform.Stat(target, false, &to) == 0 &&
         to.type == FileType::kRegular && from.size == to.size && from.modifiedNs == to.modifiedNs;
}

}  // namespace

std::string FindVersionFile(Platform& platform, const std::string& dir, const PathSyntax& syntax) {
  // Each round works on a strictly shorter text, so the search ends.
  for (std::string level = dir; !level.empty(); level = ParentDirectory(level, syntax)) {
    std::string candidate = level + syntax.preferred + kVersionFileName;
    if (platform.Exists(candidate)) return candidate;
  }
  return std::string();
}

int ParseVersionNumber(const std::string& line) {
  std::size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < line.size() && isSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  // Out-of-range numbers saturate: a huge version stays higher than every other one.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    if (value > -kMin) value = -kMin;  // stays bounded, however many digits follow
  }
  if (negative) value = -value;
  if (value > kMax) value = kMax;
  if (value < kMin) value = kMin;
  return static_cast<int>(value);
}

bool AlignmentJob::CheckVersions(Platform& platform, Log& log) {
  // The text of a relative directory ends at the current directory; its absolute form goes on
  // up to the version file that governs the whole tree.
  const std::string sourceFile = FindVersionFile(platform, FullPathName(platform, sourceDir));
  const std::string targetFile = FindVersionFile(platform, FullPathName(platform, targetDir));
  if (!platform.Exists(sourceFile)) {
    updateAllowed = false;
  } else if (!platform.Exists(targetFile)) {
    updateAllowed = true;
  } else {
    const int sourceNumber = ReadVersionNumber(platform, sourceFile);
    const int targetNumber = ReadVersionNumber(platform, targetFile);
    updateAllowed = sourceNumber >= targetNumber;
    if (!updateAllowed) log.Write(kLogUpdateRefused, sourceNumber, targetNumber);
  }
  return updateAllowed;
}

bool AlignmentJob::VerifyFingerprint(Platform& platform, Log& log) {
  verifiedFingerprint.reset();
  if (!checkFingerprint) return true;
  std::uint32_t fingerprint = 0;
  switch (CheckFingerprint(platform, sourceDir, &fingerprint)) {
    case FingerprintVerdict::kNoFile:
      log.Write(kLogFingerprintNotFound);
      return true;
    case FingerprintVerdict::kCannotOpen:
      log.Write(kLogErrorOpening, FingerprintFilePath(sourceDir).c_str());
      return true;
    case FingerprintVerdict::kMatch:
      verifiedFingerprint = fingerprint;
      return true;
    case FingerprintVerdict::kMismatch:
      break;
  }
  return false;
}

std::size_t AlignmentJob::ListSourceFiles(Platform& platform, Log& log,
                                          AlignmentProgress& progress) {
  std::vector<std::string> files;
  const std::vector<ListingFailure> failures =
      ListFiles(platform, sourceDir, files, true,
                transferMode == TransferMode::kMove ? Links::kAsEntries : Links::kFollow);
  sourceFiles = std::move(files);
  // A copy the gate refused would align nothing, readable or not.
  if (transferMode != TransferMode::kMove && !updateAllowed) return 0;
  const std::string root = FullPathName(platform, sourceDir);
  std::size_t unreadable = 0;
  for (const ListingFailure& failure : failures) {
    if (failure.path == root && failure.error == platform.errors().notFound) continue;
    log.Write(kLogNotAligned, failure.path.c_str(), failure.error);
    progress.ShowDiagnostic(NotAlignedDiagnostic(platform, failure.path, failure.error));
    ++unreadable;
  }
  return unreadable;
}

void AlignmentJob::BuildAlignedList(Platform& platform, Log& log, AlignedList& list,
                                    AlignedList* unchanged) const {
  if (transferMode != TransferMode::kMove && !updateAllowed) return;
  const bool skipUnchanged =
      onlyChanged && unchanged != nullptr && transferMode != TransferMode::kMove;
  const std::string sourceRoot = FullPathName(platform, sourceDir);
  const std::string targetRoot = FullPathName(platform, targetDir);
  // Asked once: the directory does not change during the selection, and a tree of many files
  // would otherwise ask as often.
  std::string cwd;
  if (platform.CurrentDirectory(&cwd) != 0) cwd.clear();
  AlignedList pairs;
  for (const std::string& file : sourceFiles) {
    std::string target = MirroredPath(platform, file, cwd, sourceRoot, targetRoot);
    if (!target.empty()) pairs.push_back({file, target});
  }
  // The two questions a pair asks of the file system wait on it; a large tree asks them on the
  // fingerprint's threads. The order of the lists and the log stays the listing's.
  std::vector<char> same(pairs.size(), 0);
  if (skipUnchanged) {
    ParallelFor(pairs.size(), FingerprintThreads(platform, pairs.size()),
                [&](unsigned, std::size_t i) {
                  same[i] = LooksTheSame(platform, pairs[i].sourcePath, pairs[i].targetPath);
                });
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (same[i]) {
      log.Write(kLogUnchanged, pairs[i].targetPath.c_str());
      unchanged->push_back(std::move(pairs[i]));
    } else {
      log.Write(kLogAddedToAlignedList, pairs[i].targetPath.c_str());
      list.push_back(std::move(pairs[i]));
    }
  }
}

}  // namespace corvata

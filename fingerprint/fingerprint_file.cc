#include "fingerprint/fingerprint_file.h"

#include <utility>

#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_syntax.h"
#include "fs/text_file.h"

namespace corvata {

std::string FingerprintFilePath(const std::string& dir) {
  return dir + NativeSyntax().preferred + kFingerprintFileName;
}

std::uint32_t ParseFingerprintNumber(const std::string& line) {
  std::size_t pos = line.find_first_not_of(" \t\n\v\f\r");
  if (pos == std::string::npos) return 0;
  bool negative = false;
  if (line[pos] == '+' || line[pos] == '-') negative = line[pos++] == '-';
  // Unsigned arithmetic wraps: the value is kept modulo 2^32 at every step.
  std::uint32_t value = 0;
  for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
    value = value * 10u + static_cast<std::uint32_t>(line[pos] - '0');
  }
  return negative ? 0u - value : value;
}

ErrorCode WriteFingerprintFile(Platform& platform, const std::string& sourceDir,
                               const std::string& targetDir) {
  const std::string text = std::to_string(ComputeFingerprint(platform, sourceDir));
  return WriteFileDurably(platform, targetDir, FingerprintFilePath(targetDir), text,
                          FingerprintFileWriting());
}

DurableWriting FingerprintFileWriting() {
  DurableWriting how;
  how.scratchTag = kFingerprintFileName;
  how.keepOldMode = true;
  // A failed write leaves the old file: a sync of the directory that failed after the rename
  // would say so of a file already replaced. The synced data and the one rename keep it whole.
  how.syncDirectory = false;
  return how;
}

ErrorCode FingerprintFileRefusal(Platform& platform, const std::string& sourceDir,
                                 const std::string& targetDir) {
  ComputeFingerprint(platform, sourceDir);
  FileInfo dir;
  if (const ErrorCode error = platform.Stat(targetDir, true, &dir)) return error;
  FileInfo old;
  const ErrorCode error = platform.Stat(FingerprintFilePath(targetDir), true, &old);
  // A path through a file fails as the system says it does, which differs between systems.
  if (dir.type != FileType::kDirectory) return error != 0 ? error : platform.errors().notDirectory;
  if (error != 0) return 0;
  if (old.type == FileType::kDirectory) return platform.errors().isDirectory;
  return old.type == FileType::kRegular && old.readOnly ? platform.errors().accessDenied : 0;
}

FingerprintVerdict CheckFingerprint(Platform& platform, const std::string& dir,
                                    std::uint32_t* fingerprint, FileCrcMap* files) {
  const std::string path = FingerprintFilePath(dir);
  if (!platform.Exists(path)) return FingerprintVerdict::kNoFile;
  FirstLine line = ReadFirstLine(platform, path);
  if (line.openError != 0) return FingerprintVerdict::kCannotOpen;
  if (line.readError != 0) {
    throw CorvataException("Error reading " + path + ": " + platform.DescribeError(line.readError));
  }
  const std::uint32_t stored = ParseFingerprintNumber(line.text);
  TreeCrcs tree = ComputeTreeCrcs(platform, dir);
  if (stored != tree.fingerprint) return FingerprintVerdict::kMismatch;
  if (fingerprint != nullptr) *fingerprint = stored;
  if (files != nullptr) *files = std::move(tree.files);
  return FingerprintVerdict::kMatch;
}

}  // namespace corvata

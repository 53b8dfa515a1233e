#include "fingerprint/fingerprint_file.h"

#include <utility>

#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_syntax.h"
#include "fs/text_file.h"
#include "platform/file.h"
#include "platform/temporary_name.h"

namespace corvata {
namespace {

// A new file in dir with a name of its own, created the way any new file is (so with the
// permissions the user's umask gives, which a private temporary file would not have), and whose
// name holds "fgprint.txt": should the process die before the rename, the leftover never enters
// a fingerprint.
ErrorCode CreateScratchFile(Platform& platform, const std::string& dir, File* file,
                            std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        dir + NativeSyntax().preferred + "." + kFingerprintFileName + "." + RandomNamePart();
    // Opening for writing empties what it opens: never take a name that is in use.
    if (platform.Exists(candidate)) continue;
    ErrorCode error = File::OpenForWriting(platform, candidate, file);
    if (error == 0) *path = std::move(candidate);
    return error;
  }
  return platform.errors().alreadyExists;
}

// Writes text into the open scratch file and closes it, whatever happens.
ErrorCode FillAndClose(Platform& platform, File file, const std::string& text,
                       const FileInfo* replaced) {
  ErrorCode error = platform.Write(file.get(), text.data(), text.size());
  // Replacing a file keeps its permissions, as emptying and rewriting it in place would.
  if (error == 0 && replaced != nullptr) error = platform.SetMode(file.get(), replaced->mode);
  // The data must be on disk before the name points at it, or a crash could leave an empty file
  // where the old fingerprint was.
  if (error == 0) error = platform.SyncData(file.get());
  ErrorCode closeError = file.Close();
  return error != 0 ? error : closeError;
}

}  // namespace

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
  return ReplaceFileInOneStep(platform, targetDir, FingerprintFilePath(targetDir), text);
}

ErrorCode ReplaceFileInOneStep(Platform& platform, const std::string& dir, const std::string& path,
                               const std::string& text) {
  StagedFile staged;
  if (ErrorCode error = StageFile(platform, dir, path, text, &staged)) return error;
  return CommitFile(platform, staged);
}

ErrorCode StageFile(Platform& platform, const std::string& dir, const std::string& path,
                    const std::string& text, StagedFile* staged) {
  FileInfo old;
  const bool replacing = platform.Stat(path, true, &old) == 0 && old.type == FileType::kRegular;
  // A rename would replace a read-only file as readily as any other; the write bit is checked
  // here since root may write anything.
  if (replacing && old.readOnly) return platform.errors().accessDenied;

  File file;
  std::string scratch;
  ErrorCode error = CreateScratchFile(platform, dir, &file, &scratch);
  if (error != 0) return error;
  error = FillAndClose(platform, std::move(file), text, replacing ? &old : nullptr);
  if (error != 0) {
    platform.RemoveFile(scratch);
    return error;
  }
  *staged = {path, std::move(scratch)};
  return 0;
}

ErrorCode CommitFile(Platform& platform, const StagedFile& staged) {
  ErrorCode error = platform.Rename(staged.scratch, staged.path);
  if (error != 0) platform.RemoveFile(staged.scratch);
  return error;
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

void DiscardFile(Platform& platform, const StagedFile& staged) {
  platform.RemoveFile(staged.scratch);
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

#include "fs/durable_file.h"

#include <utility>

#include "fs/path_text.h"
#include "platform/file.h"
#include "platform/temporary_name.h"

namespace corvata {
namespace {

// A new file dir/.TAG.RANDOM, made the way any new file is: should the process die before the
// rename, the leftover's name still says whose it is (a fingerprint leaves out every name that
// holds "fgprint.txt", so its scratch file never enters one).
ErrorCode CreateTaggedScratch(Platform& platform, const std::string& dir, const std::string& tag,
                              File* file, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = JoinPath(dir, "." + tag + "." + RandomNamePart());
    // Opening for writing empties what it opens: never take a name that is in use.
    if (platform.Exists(candidate)) continue;
    ErrorCode error = File::OpenForWriting(platform, candidate, file);
    if (error == 0) *path = std::move(candidate);
    return error;
  }
  return platform.errors().alreadyExists;
}

ErrorCode CreateScratch(Platform& platform, const std::string& dir, const DurableWriting& how,
                        File* file, std::string* path) {
  if (!how.scratchTag.empty())
    return CreateTaggedScratch(platform, dir, how.scratchTag, file, path);
  Handle handle = kNoHandle;
  if (ErrorCode error = platform.CreateTemporaryFile(dir, &handle, path)) return error;
  *file = File(platform, handle);
  return 0;
}

// Writes the bytes (through write, given the open file) into the open scratch file and closes
// it, whatever happens.
ErrorCode FillAndClose(Platform& platform, File file, const std::function<ErrorCode(Handle)>& write,
                       std::optional<std::uint32_t> mode) {
  ErrorCode error = write(file.get());
  if (error == 0 && mode) error = platform.SetMode(file.get(), *mode);
  // The bytes are on the disk before the name leads to them, or a power loss could leave an
  // empty file where the old one was.
  if (error == 0) error = platform.SyncData(file.get());
  const ErrorCode closeError = file.Close();
  return error != 0 ? error : closeError;
}

ErrorCode StageWith(Platform& platform, const std::string& dir, const std::string& path,
                    const std::function<ErrorCode(Handle)>& write, const DurableWriting& how,
                    StagedFile* staged) {
  std::optional<std::uint32_t> mode = how.mode;
  if (how.keepOldMode) {
    FileInfo old;
    if (platform.Stat(path, true, &old) == 0 && old.type == FileType::kRegular) {
      if (old.readOnly) return platform.errors().accessDenied;
      // Replacing a file keeps its permissions, as emptying and rewriting it in place would.
      mode = old.mode;
    }
  }
  File file;
  std::string scratch;
  if (ErrorCode error = CreateScratch(platform, dir, how, &file, &scratch)) return error;
  if (ErrorCode error = FillAndClose(platform, std::move(file), write, mode)) {
    platform.RemoveFile(scratch);
    return error;
  }
  *staged = {dir, path, std::move(scratch), how.syncDirectory};
  return 0;
}

}  // namespace

ErrorCode StageFile(Platform& platform, const std::string& dir, const std::string& path,
                    const TextPieces& pieces, const DurableWriting& how, StagedFile* staged) {
  auto write = [&](Handle file) {
    std::string piece;
    for (bool more = true; more;) {
      piece.clear();
      more = pieces(&piece);
      if (piece.empty()) continue;
      if (ErrorCode error = platform.Write(file, piece.data(), piece.size())) return error;
    }
    return ErrorCode{0};
  };
  return StageWith(platform, dir, path, write, how, staged);
}

ErrorCode StageFile(Platform& platform, const std::string& dir, const std::string& path,
                    const std::string& text, const DurableWriting& how, StagedFile* staged) {
  auto write = [&](Handle file) { return platform.Write(file, text.data(), text.size()); };
  return StageWith(platform, dir, path, write, how, staged);
}

ErrorCode CommitFile(Platform& platform, const StagedFile& staged) {
  if (ErrorCode error = platform.Rename(staged.scratch, staged.path)) {
    platform.RemoveFile(staged.scratch);
    return error;
  }
  return staged.syncDirectory ? platform.SyncDirectory(staged.dir) : 0;
}

void DiscardFile(Platform& platform, const StagedFile& staged) {
  platform.RemoveFile(staged.scratch);
}

ErrorCode WriteFileDurably(Platform& platform, const std::string& dir, const std::string& path,
                           const std::string& text, const DurableWriting& how) {
  StagedFile staged;
  if (ErrorCode error = StageFile(platform, dir, path, text, how, &staged)) return error;
  return CommitFile(platform, staged);
}

}  // namespace corvata

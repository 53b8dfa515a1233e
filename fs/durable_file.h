// A small file replaced in one step (the journal, the rollback state, the fingerprint file and
// its manifest): the new bytes written into a scratch file beside it and synced, then the
// scratch file renamed over it, so that a kill or a power loss leaves the old file or the new
// one, whole, and a failed call leaves no scratch file.
#ifndef CORVATA_FS_DURABLE_FILE_H_
#define CORVATA_FS_DURABLE_FILE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace corvata {

// How the scratch file is made, and what the writing does besides the bytes.
struct DurableWriting {
  // Empty: the scratch file is CreateTemporaryFile's (its owner's alone, of the program's
  // temporary form). Else dir/.TAG.RANDOM, made as any new file is (the umask's permissions).
  std::string scratchTag;
  std::optional<std::uint32_t> mode;  // given: the scratch file's mode, set before its sync
  // Replacing a regular file keeps its mode, and a read-only one is refused with accessDenied
  // (checked here: a rename replaces it as readily as any file, and root may write anything).
  bool keepOldMode = false;
  // The directory synced after the rename, so that the new name is durable too.
  bool syncDirectory = true;
};

// A scratch file written in full, not yet renamed over path.
struct StagedFile {
  std::string dir;
  std::string path;
  std::string scratch;
  bool syncDirectory = true;
};

// Writes text into a scratch file in dir, which is path's directory, as how says, and syncs it.
// 0 with *staged filled, or the error of the call that failed, with nothing left in dir.
ErrorCode StageFile(Platform& platform, const std::string& dir, const std::string& path,
                    const std::string& text, const DurableWriting& how, StagedFile* staged);

// A text made piece by piece, so that a large one is never whole in memory: each call puts the
// next piece in *piece (which it may leave empty) and returns false once there is none left.
using TextPieces = std::function<bool(std::string* piece)>;

// StageFile of the text that pieces gives, each piece written as it comes.
ErrorCode StageFile(Platform& platform, const std::string& dir, const std::string& path,
                    const TextPieces& pieces, const DurableWriting& how, StagedFile* staged);

// Renames the staged file over its path, then syncs the directory when asked. 0, or the error:
// a failed rename removes the scratch file and leaves path as it was; a failed directory sync
// leaves the new file in place (it may not be durable, so the error is said all the same).
ErrorCode CommitFile(Platform& platform, const StagedFile& staged);

// Removes the staged file, which is then not put in place.
void DiscardFile(Platform& platform, const StagedFile& staged);

// StageFile, then CommitFile: path replaced in one step.
ErrorCode WriteFileDurably(Platform& platform, const std::string& dir, const std::string& path,
                           const std::string& text, const DurableWriting& how);

}  // namespace corvata

#endif  // CORVATA_FS_DURABLE_FILE_H_

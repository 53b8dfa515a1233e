#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "align/alignment_job.h"
#include "align/copy_finisher.h"
#include "align/replace_file.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fs/list_files.h"
#include "fs/path_name.h"
#include "fs/path_text.h"

namespace corvata {

namespace {

// The directories whose entries the transfer changed. Each is synced once, when the transfer
// ends, however it ends: a rename is durable only once its directory is.
class ChangedDirectories {
 public:
  explicit ChangedDirectories(Platform& platform) : platform_(platform) {}
  ChangedDirectories(const ChangedDirectories&) = delete;
  ChangedDirectories& operator=(const ChangedDirectories&) = delete;
  ~ChangedDirectories() {
    for (const std::string& dir : order_) platform_.SyncDirectory(dir);
  }

  // True the first time dir is named.
  bool Add(const std::string& dir) {
    if (!seen_.insert(dir).second) return false;
    order_.push_back(dir);
    return true;
  }

 private:
  Platform& platform_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> order_;
};

// The CRC-32 of the file at path, read once; the error of the open or of a read otherwise.
ErrorCode CrcAt(Platform& platform, const std::string& path, std::uint32_t* crc) {
  Handle file = kNoHandle;
  if (ErrorCode error = platform.OpenForReading(path, &file)) return error;
  ErrorCode error = OpenFileCrc32(platform, file, crc);
  platform.Close(file);
  return error;
}

// What a moved entry at path adds to the verified fingerprint, whose path below the source was
// below: the CRC of the file, or, for a link to a directory (a move carries links as they are,
// while the fingerprint was taken through them), the CRCs of the files the link leads to that
// count by their paths below the source. The error of a listing, an open or a read otherwise.
ErrorCode MovedCrc(Platform& platform, const std::string& path, const std::string& below,
                   std::uint32_t* crc) {
  FileInfo info;
  if (platform.Stat(path, false, &info) != 0 || info.type != FileType::kSymlink ||
      platform.Stat(path, true, &info) != 0 || info.type != FileType::kDirectory) {
    return CrcAt(platform, path, crc);
  }
  std::vector<std::string> files;
  std::vector<ListingFailure> failures = ListFiles(platform, path, files, true);
  if (!failures.empty()) return failures.front().error;
  const std::string root = FullPathName(platform, path);
  std::uint32_t folded = 0;
  for (const std::string& file : files) {
    if (!CountsInFingerprint(below + file.substr(std::min(root.size(), file.size())))) continue;
    std::uint32_t one = 0;
    if (ErrorCode error = CrcAt(platform, file, &one)) return error;
    folded ^= one;
  }
  *crc = folded;
  return 0;
}

}  // namespace

std::string NotAlignedDiagnostic(Platform& platform, const std::string& target, ErrorCode error) {
  return "corvata: " + target + " not aligned: error code " + std::to_string(error) + " (" +
         platform.DescribeError(error) + ")";
}

TransferResult AlignmentJob::TransferFiles(Platform& platform, Log& log,
                                           AlignmentProgress& progress,
                                           const AlignedList& list) const {
  TransferResult result;
  // Which placed files count towards the fingerprint is decided by their place below the source,
  // as when the fingerprint was computed.
  const bool verify = verifiedFingerprint.has_value();
  const std::string sourceRoot = verify ? FullPathName(platform, sourceDir) : std::string();
  auto counts = [&](const std::string& source) {
    std::optional<std::string> below = PathBelow(sourceRoot, source);
    return below && CountsInFingerprint(*below);
  };
  // The CRC of each pair's placed file, taken when it was copied and counted once it is in place.
  std::vector<std::uint32_t> crcs(list.size(), 0);
  // The sizes as the transfer begins, for the progress shown to the user: a source that cannot
  // be looked at counts as empty here and fails, or not, in its turn.
  std::vector<std::uint64_t> sizes;
  sizes.reserve(list.size());
  std::uint64_t totalBytes = 0;
  for (const AlignedPair& pair : list) {
    FileInfo info;
    sizes.push_back(platform.Stat(pair.sourcePath, true, &info) == 0 ? info.size : 0);
    totalBytes += sizes.back();
  }

  // What became of a pair, reported in list order once it is settled: logged and counted, and
  // whatever the outcome a read-only target is left writable, so that the next run can replace
  // it (a link is not followed: it is never read-only itself).
  auto settle = [&](std::size_t index, ErrorCode error) {
    const std::string& target = list[index].targetPath;
    if (error != 0) {
      log.Write(kLogNotAligned, target.c_str(), error);
      progress.ShowDiagnostic(NotAlignedDiagnostic(platform, target, error));
      ++result.notAligned;
    } else {
      if (transferMode != TransferMode::kMove) log.Write(kLogAlignedSuccessfully, target.c_str());
      ++result.aligned;
      result.placedFingerprint ^= crcs[index];
    }
    FileInfo info;
    if (platform.Stat(target, false, &info) == 0 && info.readOnly) {
      platform.MakeWritable(target);
    }
    progress.FileDone(sizes[index], error == 0);
  };

  // Declared in this order so that the copies still waiting are finished, and reported, before
  // the directories are synced: a rename is durable only once its directory is.
  ChangedDirectories changed(platform);
  CopyFinisher finisher(platform, CopyFinisher::kDefaultCopies, CopyFinisher::kDefaultBytes,
                        overlapDiskWaits);
  auto settleFinished = [&](const std::vector<CopyFinisher::Finished>& finished) {
    for (const CopyFinisher::Finished& copy : finished) settle(copy.index, copy.error);
  };
  progress.TransferStarting(list.size(), totalBytes);
  try {
    for (std::size_t i = 0; i < list.size(); ++i) {
      platform.Sleep(kPauseBeforeEachFile);
      progress.PumpMessages();
      settleFinished(finisher.TakeFinished());
      // A stop request (a signal, the window closed) ends the transfer between two files; the
      // files aligned so far stay aligned.
      if (progress.StopRequested()) throw StopException();
      const std::string& source = list[i].sourcePath;
      const std::string& target = list[i].targetPath;

      PathName targetName(target);
      ErrorCode directoryError = 0;
      if (!targetName.DirectoryExists(platform)) {
        directoryError = PathName::MakeDirectoryTree(platform, targetName.DirectoryPart());
      }
      if (!platform.Exists(source)) {
        throw CorvataException("Copy file " + source + ": source not found.");
      }
      // The copy into a directory that is not there would only say "no such file"; the making of
      // the directory says why (no permission, a full disk). Reported in its turn, after the
      // copies still on their way.
      if (directoryError != 0) {
        if (transferMode == TransferMode::kMove) {
          settle(i, directoryError);
        } else {
          finisher.AddFailed(i, directoryError);
          if (!overlapDiskWaits) settleFinished(finisher.TakeFinished());
        }
        continue;
      }
      // The first write into a directory clears what killed runs left there; a copy of this
      // process's that is still on its way is not stale.
      if (changed.Add(targetName.DirectoryPart())) {
        RemoveStaleTemporaryFiles(platform, targetName.DirectoryPart());
      }

      const bool counted = verify && counts(source);
      if (transferMode == TransferMode::kMove) {
        // A successful move is not logged; a failed one is a failure like a failed copy. A moved
        // file that is verified is read once at its new place.
        ErrorCode error = ReplaceByMove(platform, source, target);
        if (error == 0 && counted) {
          error = MovedCrc(platform, target, PathBelow(sourceRoot, source).value_or(""), &crcs[i]);
        }
        settle(i, error);
        // Only an empty directory goes, and never its parents.
        std::string sourceDirectory = PathName(source).DirectoryPart();
        if (!sourceDirectory.empty()) {
          platform.RemoveEmptyDirectory(sourceDirectory);
          changed.Add(sourceDirectory);
        }
        continue;
      }
      // The copy's data is written here; its wait for the disk and its rename happen on the
      // finisher's thread while this one pauses and copies the next file.
      PendingCopy pending;
      if (ErrorCode error =
              StartCopy(platform, source, target, &pending, counted ? &crcs[i] : nullptr)) {
        finisher.AddFailed(i, error);
      } else {
        finisher.Add(i, std::move(pending));
      }
      // In line, the copy is finished already: it is reported before the next pause.
      if (!overlapDiskWaits) settleFinished(finisher.TakeFinished());
    }
  } catch (...) {
    // However the transfer ends, the copies on their way are completed first, and the log says
    // what became of each: what it reports is exactly what stands in the target.
    settleFinished(finisher.Drain());
    throw;
  }
  settleFinished(finisher.Drain());
  return result;
}

}  // namespace corvata

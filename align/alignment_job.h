// The record of one alignment, from start-up to the end of the run: the two directories, the
// files listed under the source, the version gate's verdict, the transfer mode and the
// fingerprint switch; and the engine's steps on it. The steps take what they use (the platform,
// the log, the progress interface) from their caller and touch nothing else.
#ifndef CORVATA_ALIGN_ALIGNMENT_JOB_H_
#define CORVATA_ALIGN_ALIGNMENT_JOB_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_progress.h"
#include "align/log.h"
#include "fs/path_syntax.h"
#include "platform/platform.h"

namespace corvata {

struct AlignedPair {
  std::string sourcePath;
  std::string targetPath;
};

using AlignedList = std::vector<AlignedPair>;

// Before each file the transfer pauses this long, and the user interface gets its turn.
inline constexpr std::chrono::milliseconds kPauseBeforeEachFile{50};

// The numbers are the ones the job's record has always carried.
enum class TransferMode { kMove = 1, kCopy = 3 };

// What a transfer did with the pairs it was given, when it was not aborted.
struct TransferResult {
  std::size_t aligned = 0;     // copied or moved
  std::size_t notAligned = 0;  // failed, each one logged
  // With a verified fingerprint: the exclusive-or of the CRC-32 of every placed file that counts
  // in the source's fingerprint, each read where it was placed. 0 otherwise.
  std::uint32_t placedFingerprint = 0;
};

class AlignmentJob {
 public:
  // The version gate: the nearest vs.txt of the source against the nearest one of the target,
  // each searched from the directory's absolute form (FullPathName), so that a relative
  // spelling climbs above the current directory as the absolute one does. Sets updateAllowed
  // and returns it; a lower source version is logged (kLogUpdateRefused). A version file that
  // cannot be opened reads as 0; one that fails while it is read throws CorvataException.
  bool CheckVersions(Platform& platform, Log& log);

  // True when the alignment may go on: no check asked for, no readable fingerprint file (each
  // logged: "Fingerprint file not found", "Error opening <path> file."), or a fingerprint file
  // that matches the source tree, which is then kept in verifiedFingerprint. With
  // checkFingerprint false it touches nothing. A fingerprint file that opened but cannot be read,
  // and a tree that cannot be read in full ("Cannot read <path>: error code <n>."), throw
  // CorvataException.
  bool VerifyFingerprint(Platform& platform, Log& log);

  // Lists the files under sourceDir into sourceFiles: in copy mode links are followed, in move
  // mode every link is listed as a file of its own and none is walked, so that a move never
  // reaches outside the source tree. Each directory of the source that could not be read is
  // logged with its own path ("<dir> not aligned: error code <n>.") and handed to
  // progress.ShowDiagnostic (NotAlignedDiagnostic) when the job selects files at all (move mode,
  // or a copy the version gate allowed); returns how many were. A source directory that does not
  // exist lists nothing and is not counted.
  std::size_t ListSourceFiles(Platform& platform, Log& log, AlignmentProgress& progress);

  // Appends a pair for every selected file of sourceFiles to list, logging each one. With
  // onlyChanged (copy mode only), a file whose target is a regular file of the source's size and
  // modification time goes to *unchanged instead (when given), logged "<target> unchanged.".
  void BuildAlignedList(Platform& platform, Log& log, AlignedList& list,
                        AlignedList* unchanged = nullptr) const;

  // Copies or moves every pair, in order, each after a pause and a turn for the user interface.
  // Every failure is logged and handed to progress.ShowDiagnostic (NotAlignedDiagnostic); a
  // target directory that cannot be made fails its pair with the error of its making. progress
  // hears of the start (the pairs and their sources' bytes) and of each pair done. With a
  // verifiedFingerprint, every placed file is read where it was placed (before its rename, for a
  // copy) into the result's placedFingerprint. Throws
  // CorvataException when a source is missing, and StopException() when a stop was requested;
  // what was aligned before stays aligned.
  TransferResult TransferFiles(Platform& platform, Log& log, AlignmentProgress& progress,
                               const AlignedList& list) const;

  std::string sourceDir;
  std::string targetDir;
  std::vector<std::string> sourceFiles;
  bool updateAllowed = false;
  TransferMode transferMode = TransferMode::kCopy;
  bool checkFingerprint = false;
  // -changed: a copy leaves out the files whose target already looks the same.
  bool onlyChanged = false;
  // A copy waits for the disk, and takes the target's place, on a thread of its own while the
  // transfer goes on with the next file; false finishes each copy before the next begins (what
  // is reported then follows each file at once, which tests on a clock of their own rely on).
  bool overlapDiskWaits = true;
  // The fingerprint the source matched when it was checked; none when it was not checked (no
  // check asked for, no fingerprint file, one that could not be opened).
  std::optional<std::uint32_t> verifiedFingerprint;
};

// The nearest version file for dir: dir's own "vs.txt", else its parent's, and so on, climbing
// the text of dir as it is given; empty when there is none.
std::string FindVersionFile(Platform& platform, const std::string& dir,
                            const PathSyntax& syntax = NativeSyntax());

// The note for a person watching that target was not aligned, with the system's text for error:
// "corvata: /t/f not aligned: error code 13 (Permission denied)".
std::string NotAlignedDiagnostic(Platform& platform, const std::string& target, ErrorCode error);

// The number at the start of a version file's first line, read as atoi reads it.
int ParseVersionNumber(const std::string& line);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_JOB_H_

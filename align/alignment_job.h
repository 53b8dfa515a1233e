// The record of one alignment, from start-up to the end of the run: the two directories, the
// files listed under the source, the version gate's verdict, the transfer mode and the
// fingerprint switch; and the engine's steps on it. The steps take what they use (the platform,
// the log, the progress interface) from their caller and touch nothing else.
#ifndef CORVATA_ALIGN_ALIGNMENT_JOB_H_
#define CORVATA_ALIGN_ALIGNMENT_JOB_H_

#include <cstddef>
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

// The numbers are the ones the job's record has always carried.
enum class TransferMode { kMove = 1, kCopy = 3 };

// What a transfer did with the pairs it was given, when it was not aborted.
struct TransferResult {
  std::size_t aligned = 0;     // copied or moved
  std::size_t notAligned = 0;  // failed, each one logged
};

class AlignmentJob {
 public:
  // The version gate: the nearest vs.txt of the source against the nearest one of the target.
  // Sets updateAllowed and returns it. A version file that cannot be opened reads as 0; one that
  // fails while it is read throws CorvataException.
  bool CheckVersions(Platform& platform);

  // True when the alignment may go on: no check asked for, no readable fingerprint file (each
  // logged: "Fingerprint file not found", "Error opening <path> file."), or a fingerprint file
  // that matches the source tree. With checkFingerprint false it touches nothing. A fingerprint
  // file that opened but cannot be read throws CorvataException.
  bool VerifyFingerprint(Platform& platform, Log& log) const;

  // Appends a pair for every selected file of sourceFiles to list, logging each one.
  void BuildAlignedList(Platform& platform, Log& log, AlignedList& list) const;

  // Copies or moves every pair, in order, each after a pause and a turn for the user interface.
  // Every failure is logged. Throws CorvataException when a source is missing, and
  // StopException() when a stop was requested; what was aligned before stays aligned.
  TransferResult TransferFiles(Platform& platform, Log& log, AlignmentProgress& progress,
                               const AlignedList& list) const;

  std::string sourceDir;
  std::string targetDir;
  std::vector<std::string> sourceFiles;
  bool updateAllowed = false;
  TransferMode transferMode = TransferMode::kCopy;
  bool checkFingerprint = false;
};

// The nearest version file for dir: dir's own "vs.txt", else its parent's, and so on; empty when
// there is none.
std::string FindVersionFile(Platform& platform, const std::string& dir,
                            const PathSyntax& syntax = NativeSyntax());

// The number at the start of a version file's first line, read as atoi reads it.
int ParseVersionNumber(const std::string& line);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_JOB_H_

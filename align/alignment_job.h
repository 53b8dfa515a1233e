// The record of one alignment, from start-up to the end of the run: the two directories, the
// files listed under the source, the version gate's verdict, the transfer mode and the
// fingerprint switch. A plain value: copying a job copies all six fields.
#ifndef CORVATA_ALIGN_ALIGNMENT_JOB_H_
#define CORVATA_ALIGN_ALIGNMENT_JOB_H_

#include <string>
#include <vector>

#include "fs/path_syntax.h"
#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

struct AlignedPair {
  std::string sourcePath;
  std::string targetPath;
};

using AlignedList = std::vector<AlignedPair>;

class AlignmentJob {
 public:
  static constexpr int kMove = 1;
  static constexpr int kCopy = 3;

  void SetSourceDir(std::string dir) { sourceDir = std::move(dir); }
  void SetTargetDir(std::string dir) { targetDir = std::move(dir); }
  void SetSourceFiles(std::vector<std::string> files) { sourceFiles = std::move(files); }

  // The version gate: the nearest vs.txt of the source against the nearest one of the target.
  // Sets updateAllowed and returns it. A version file that cannot be opened reads as 0; one that
  // fails while it is read throws CorvataException.
  bool CheckVersions(Platform& platform);

  // Appends a pair for every selected file of sourceFiles to list, logging each one.
  void BuildAlignedList(Platform& platform, AlignedList& list) const;

  // Copies or moves every pair, in order. Throws CorvataException when a source is missing.
  void TransferFiles(Platform& platform, FrontEnd& frontEnd, AlignedList list) const;

  // Lets the user interface handle what is pending (the dots, painting, the About box).
  void PumpMessages(FrontEnd& frontEnd) const { frontEnd.PumpMessages(); }

  // True when the alignment may go on: no check asked for, no readable fingerprint file, or a
  // fingerprint file that matches the source tree.
  bool VerifyFingerprint(Platform& platform) const;

  std::string sourceDir;
  std::string targetDir;
  std::vector<std::string> sourceFiles;
  bool updateAllowed = false;
  int transferMode = kCopy;
  bool checkFingerprint = false;
};

// The directory part of path: the text before its last separator, or empty when there is none
// or it is the first character.
std::string ParentDirectory(const std::string& path, const PathSyntax& syntax = NativeSyntax());

// The nearest version file for dir: dir's own "vs.txt", else its parent's, and so on; empty when
// there is none.
std::string FindVersionFile(Platform& platform, const std::string& dir,
                            const PathSyntax& syntax = NativeSyntax());

// The number at the start of a version file's first line, read as atoi reads it.
int ParseVersionNumber(const std::string& line);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_JOB_H_

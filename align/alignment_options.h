// What one alignment is asked to do: the record the working mode fills from the command line and
// hands to Aligner::Run or Aligner::DryRun. It holds no state of a run.
#ifndef CORVATA_ALIGN_ALIGNMENT_OPTIONS_H_
#define CORVATA_ALIGN_ALIGNMENT_OPTIONS_H_

#include <chrono>
#include <functional>
#include <string>

#include "fingerprint/trusted_keys.h"

namespace corvata {

enum class TransferMode { kMove, kCopy };

// The pause before each file unless -pause says otherwise: on a busy share it spreads the load,
// and it is the user interface's turn to draw.
inline constexpr std::chrono::milliseconds kPauseBeforeEachFile{50};

struct AlignmentOptions {
  std::string sourceDir;
  std::string targetDir;
  TransferMode transferMode = TransferMode::kCopy;
  // -changed: a copy leaves out the files whose target already looks the same.
  bool onlyChanged = false;
  // The source is checked against its fingerprint file, and the target against the source.
  bool checkFingerprint = false;
  // -nomsg: a fingerprint mismatch is logged but shown in no box.
  bool noMessages = false;
  // The keys whose signature a source's manifest needs (LoadTrustedKeys); none asked for, none.
  TrustedKeys trust;
  // -pause: what the transfer waits before each file; 0 waits not at all (the user interface
  // still gets its turn between two files).
  std::chrono::milliseconds pauseBeforeEachFile = kPauseBeforeEachFile;
  // How long Aligner::Run waits before it reads anything (-splay draws it), in small steps that
  // end at once on a stop request.
  std::chrono::milliseconds startDelay{0};
  // The path of the file that remembers, per target, the signed tree aligned into it: asked
  // only when a signed tree is to be judged, since finding its place may make a directory.
  // Empty, or no function, when the system gives no place for it: then a signed tree aborts
  // the run, which could not remember it.
  std::function<std::string()> rollbackStateFile;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_OPTIONS_H_

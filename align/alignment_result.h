// What an alignment, or the working mode around it, ended with. The application turns it into
// the process exit code; nothing below it knows the process.
#ifndef CORVATA_ALIGN_ALIGNMENT_RESULT_H_
#define CORVATA_ALIGN_ALIGNMENT_RESULT_H_

#include <string>

namespace corvata {

enum class AlignmentOutcome {
  kOk,                   // nothing failed (also: nothing to do, the version gate refused)
  kNotAligned,           // at least one file was not aligned; the others were, each logged
  kFingerprintMismatch,  // the source does not match its fingerprint file; nothing was touched
  kAborted,              // the work was stopped by an error or a stop request
};

struct AlignmentResult {
  AlignmentOutcome outcome = AlignmentOutcome::kOk;
  // Why the work was aborted, for kAborted: "Interrupted.", "Copy file /s/a: source not found."
  std::string abortMessage;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_RESULT_H_

// What an alignment, or the working mode around it, ended with. The application turns it into
// the process exit code; nothing below it knows the process.
#ifndef CORVATA_ALIGN_ALIGNMENT_RESULT_H_
#define CORVATA_ALIGN_ALIGNMENT_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvata {

enum class AlignmentOutcome {
  kOk,                   // nothing failed (also: nothing to do, the version gate refused)
  kNotAligned,           // at least one file was not aligned; the others were, each logged
  kFingerprintMismatch,  // the source does not match its fingerprint file; nothing was touched
  kAborted,              // the work was stopped by an error or a stop request
};

// What a run did, for its closing line: counted over the pairs that were selected.
struct AlignmentSummary {
  std::size_t selected = 0;    // pairs the selection handed to the transfer
  std::size_t aligned = 0;     // copied or moved
  std::size_t notAligned = 0;  // failed, each one logged
  std::int64_t elapsedMs = 0;  // from the start of the run to its end, on the monotonic clock
  // With -changed in a copy: the pairs it left out that were not copied after all.
  std::optional<std::size_t> unchanged;
};

struct AlignmentResult {
  AlignmentOutcome outcome = AlignmentOutcome::kOk;
  // Why the work was aborted, for kAborted: "Interrupted.", "Copy file /s/a: source not found."
  std::string abortMessage;
  AlignmentSummary summary;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_RESULT_H_

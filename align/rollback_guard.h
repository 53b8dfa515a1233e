// The rollback guard: a signed tree is aligned into a target only when it is not older than the
// one the target last aligned, not the same version made again from another manifest, and of
// the same name. What a target aligned is kept in the rollback state (rollback_state.h).
#ifndef CORVATA_ALIGN_ROLLBACK_GUARD_H_
#define CORVATA_ALIGN_ROLLBACK_GUARD_H_

#include <optional>
#include <string>

#include "align/rollback_state.h"
#include "fingerprint/signed_tree.h"
#include "platform/platform.h"

namespace corvata {

enum class RollbackDecision {
  kAccept,    // align it; remember says what the target then holds
  kRefuse,    // an older tree, or the same version again: nothing is done, and that is no failure
  kMismatch,  // a tree of another name: as a fingerprint mismatch, nothing is touched
};

struct RollbackJudgement {
  RollbackDecision decision = RollbackDecision::kAccept;
  // For kRefuse and kMismatch, the one line that says why ("Update refused: signed version 3 is
  // lower than version 9 already aligned.").
  std::string reason;
  RollbackEntry remember;  // for kAccept
};

// The decision on signedTree for a target that aligned remembered (nothing: none yet). The
// names are compared first, a missing one differing from every given one; then a higher
// version is accepted, a lower one refused, and the same version accepted only from the same
// manifest (a run again).
RollbackJudgement JudgeSignedTree(const std::optional<RollbackEntry>& remembered,
                                  const SignedTree& signedTree);

// JudgeSignedTree for targetDir (by its stable name, StablePathNameOf: every spelling of it, by
// any drive letter too, is one target; what an earlier release kept by its resolved path counts
// too) against the state file at statePath; on kAccept with something new to remember and write
// true, the state is written before this returns; a run that writes holds the state's lock
// (LockRollbackState) from its reading to its writing. A state that cannot be read or understood,
// and one that cannot be written, throw CorvataException: neither may let an older tree pass, nor
// may a run go on that could not remember what it aligns.
RollbackJudgement GuardAgainstRollback(Platform& platform, const std::string& statePath,
                                       const std::string& targetDir, const SignedTree& signedTree,
                                       bool write);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ROLLBACK_GUARD_H_

#include "align/rollback_guard.h"

#include <utility>
#include <vector>

#include "base/corvata_exception.h"
#include "base/printable_text.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

std::string Quoted(const std::optional<std::string>& tree) {
  return tree ? "\"" + PrintableText(*tree) + "\"" : std::string("without a name");
}

RollbackJudgement Decided(RollbackDecision decision, std::string reason) {
  return {decision, std::move(reason), {}};
}

// The keys of the state that stand for targetDir: first its stable name (on Windows through its
// volume's GUID, the same by every drive letter). Earlier releases kept a target by its
// resolved path (on Windows by a drive letter): what they remembered of it under any spelling
// still counts, and its resolved path is kept up to date for a release too, so that an upgrade
// or a step back forgets nothing. Where the two names are one (POSIX), that one is the key.
std::vector<std::string> StateKeys(Platform& platform, const RollbackState& state,
                                   const std::string& targetDir) {
  std::vector<std::string> keys{StablePathNameOf(platform, targetDir)};
  const std::string resolved = ResolvedPathName(platform, targetDir);
  if (resolved == keys.front()) return keys;
  keys.push_back(resolved);
  for (const auto& [key, entry] : state) {
    if (key != keys[0] && key != resolved && StablePathNameOf(platform, key) == keys[0]) {
      keys.push_back(key);
    }
  }
  return keys;
}

// JudgeSignedTree against what every key remembers; the first that is not accepted decides.
// *unchanged tells whether every key already remembers what an accepted tree would leave.
RollbackJudgement JudgeByEveryKey(const RollbackState& state, const std::vector<std::string>& keys,
                                  const SignedTree& signedTree, bool* unchanged) {
  RollbackJudgement judgement = JudgeSignedTree(std::nullopt, signedTree);
  *unchanged = true;
  for (const std::string& key : keys) {
    auto found = state.find(key);
    if (found == state.end()) {
      *unchanged = false;
      continue;
    }
    RollbackJudgement byKey = JudgeSignedTree(found->second, signedTree);
    if (byKey.decision != RollbackDecision::kAccept) return byKey;
    if (found->second != judgement.remember) *unchanged = false;
  }
  return judgement;
}

}  // namespace

RollbackJudgement JudgeSignedTree(const std::optional<RollbackEntry>& remembered,
                                  const SignedTree& signedTree) {
  const RollbackEntry offered{signedTree.version, signedTree.manifestHash, signedTree.tree};
  if (!remembered) return {RollbackDecision::kAccept, {}, offered};
  if (remembered->tree != signedTree.tree) {
    return Decided(RollbackDecision::kMismatch, "The signed tree is " + Quoted(signedTree.tree) +
                                                    ", but this target aligned " +
                                                    (remembered->tree ? "the tree " : "a tree ") +
                                                    Quoted(remembered->tree) + ".");
  }
  const std::string version = std::to_string(signedTree.version);
  if (signedTree.version < remembered->version) {
    return Decided(RollbackDecision::kRefuse,
                   "Update refused: signed version " + version + " is lower than version " +
                       std::to_string(remembered->version) + " already aligned.");
  }
  if (signedTree.version == remembered->version &&
      signedTree.manifestHash != remembered->manifestHash) {
    return Decided(RollbackDecision::kRefuse,
                   "Update refused: signed version " + version +
                       " was aligned from another manifest; publish it with a higher version.");
  }
  return {RollbackDecision::kAccept, {}, offered};
}

namespace {

// Why the state's lock could not be taken, in the words that fit what is in its place.
std::string WhyNoStateLock(Platform& platform, ErrorCode error) {
  if (error == platform.errors().busy) return "another run holds it";
  if (error == platform.errors().loop) return "its lock file is a link";
  if (error == platform.errors().invalidArgument) return "its lock file is not a regular file";
  return platform.DescribeError(error);
}

}  // namespace

RollbackJudgement GuardAgainstRollback(Platform& platform, const std::string& statePath,
                                       const std::string& targetDir, const SignedTree& signedTree,
                                       bool write) {
  if (statePath.empty()) {
    throw CorvataException("No place for the rollback state of signed trees.");
  }
  // A dry run reads what a run renamed into place whole, and needs no turn of its own.
  File lock;
  if (write) {
    if (ErrorCode error = LockRollbackState(platform, statePath, &lock)) {
      if (error == platform.errors().interrupted) throw StopException();
      throw CorvataException("Cannot lock the rollback state " + PrintableText(statePath) + ": " +
                             WhyNoStateLock(platform, error) + ". Nothing was aligned.");
    }
  }
  RollbackState state;
  if (std::string problem = ReadRollbackState(platform, statePath, &state); !problem.empty()) {
    throw CorvataException("The rollback state cannot be used: " + PrintableText(problem) +
                           ". Nothing was aligned.");
  }
  const std::vector<std::string> keys = StateKeys(platform, state, targetDir);
  bool unchanged = true;
  RollbackJudgement judgement = JudgeByEveryKey(state, keys, signedTree, &unchanged);
  if (judgement.decision != RollbackDecision::kAccept || !write || unchanged) return judgement;
  for (const std::string& key : keys) state[key] = judgement.remember;
  if (ErrorCode error = WriteRollbackState(platform, statePath, state)) {
    throw CorvataException("Cannot write the rollback state " + PrintableText(statePath) + ": " +
                           platform.DescribeError(error) + ". Nothing was aligned.");
  }
  return judgement;
}

}  // namespace corvata

// The rollback state: for each target directory, the highest signed version aligned into it, the
// hash of the manifest it came from and the tree's name, so that no run puts an older signed
// tree back. One text file, UTF-8 with LF line ends: the line "corvata-rollback-state 1", then
// one line a target, sorted by its path's bytes:
//   target=/srv/dst version=9 manifest=2f0c...e1 tree=office
// tree= only when the signed tree had a name. Every value is escaped so that it holds no blank:
// EscapeText with kVisibleAscii (a backslash "\\", a line feed "\n", every other byte outside
// 0x21-0x7E "\xhh"). The file is replaced in one step, never rewritten in place.
#ifndef CORVATA_ALIGN_ROLLBACK_STATE_H_
#define CORVATA_ALIGN_ROLLBACK_STATE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

inline constexpr char kRollbackStateFileName[] = "corvata-rollback.state";

struct RollbackEntry {
  std::uint64_t version = 0;
  std::string manifestHash;
  std::optional<std::string> tree;
  bool operator==(const RollbackEntry&) const = default;
};

// By the target directory's stable name (StablePathNameOf; on POSIX its resolved path), and for
// a release by its resolved path too: every spelling of one directory is one target.
using RollbackState = std::map<std::string, RollbackEntry>;

// A value as the file writes it, and back: nothing for an unknown escape or for a byte that is
// never written as it is (a blank, a control, any byte past 0x7E).
std::string EscapeStateValue(std::string_view value);
std::optional<std::string> UnescapeStateValue(std::string_view text);

std::string FormatRollbackState(const RollbackState& state);
// Empty with *state filled, or what is wrong ("line 3: the version is not a decimal number"),
// with *state untouched. Anything this program does not write is wrong: a state that cannot be
// understood must never pass for one that allows an older tree.
std::string ParseRollbackState(std::string_view text, RollbackState* state);

// Reads the state file at path: empty with *state filled (a missing file is an empty state), or
// why it cannot be used ("cannot read PATH: Permission denied", "PATH line 3: ...").
std::string ReadRollbackState(Platform& platform, const std::string& path, RollbackState* state);

// Holds the state at path for one run's reading and writing, so that two runs at once (two
// targets at one login) do not each write back what they read and lose the other's target: an
// exclusive lock on the file path + ".lock" beside it, its directory made when missing, waited
// for (in steps of kRollbackLockPause) while another run holds it, kRollbackLockPauses times at
// most, and readable and writable by its owner only. 0 with *lock holding it until it is closed,
// or the error: busy when the wait ran out, interrupted when a stop was asked meanwhile.
inline constexpr int kRollbackLockPauses = 600;
inline constexpr std::chrono::milliseconds kRollbackLockPause{50};
ErrorCode LockRollbackState(Platform& platform, const std::string& path, File* lock);

// Replaces the state file at path with state, its directory made when missing: a scratch file
// beside it (readable by its owner only) is written and synced, renamed over path, and the
// directory synced. 0, or the error of the call that failed: until the rename the old file
// stays as it was, and no scratch file is left. Scratch files that killed runs left are removed
// first.
ErrorCode WriteRollbackState(Platform& platform, const std::string& path,
                             const RollbackState& state);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ROLLBACK_STATE_H_

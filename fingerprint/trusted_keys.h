// The minisign public keys a client trusts: the files it is given, and the ".pub" files of one
// directory that only an administrator can write. A key that anyone else could have put there,
// or changed, is no key of the administrator's: it is ignored, and said. Asking for a key at all
// makes a signature necessary, even when no key could be read: a key file made unreadable, or
// writable by others, must not turn the check off; nor may an installed key directory that
// others could empty, remove or replace.
#ifndef CORVATA_FINGERPRINT_TRUSTED_KEYS_H_
#define CORVATA_FINGERPRINT_TRUSTED_KEYS_H_

#include <string>
#include <vector>

#include "fingerprint/minisign.h"
#include "platform/platform.h"

namespace corvata {

// Key files larger than this are no key files.
inline constexpr std::uint64_t kMaxKeyFileBytes = 64 * 1024;
inline constexpr char kKeyFileSuffix[] = ".pub";

struct TrustedKey {
  MinisignPublicKey key;
  std::string file;  // where it was read
};

// A directory of key files; installed: the one a package made, which must exist only as an
// administrator left it (possibly missing), or no tree is aligned.
struct KeyDirectory {
  std::string path;
  bool installed = false;
};

struct TrustedKeys {
  std::vector<TrustedKey> keys;
  // A key was asked for: a given file, or a ".pub" file in the directory, used or not.
  bool required = false;
  // Each key file left out and why, one line each, for the log and standard error.
  std::vector<std::string> ignored;
  // Why no tree may be aligned, the same at every run whatever the directory holds: someone
  // other than this user and the administrators can write the installed key directory or a
  // directory above it. Empty when none.
  std::string refusal;
  // The key of this id, or none.
  const TrustedKey* Find(const MinisignKeyId& id) const;
};

// Reads each of files, then the ".pub" files of directory (in the order of their names; no
// directory there is no key). A file is ignored when it cannot be read or parsed, or when
// WritableByOthers says so of it (links followed), of the directory that holds its name, or of
// the directory that holds the file a link leads to. A directory others can write is ignored
// whole and said; an installed one, or one above it up to the root, sets refusal instead.
TrustedKeys LoadTrustedKeys(Platform& platform, const std::vector<std::string>& files,
                            const KeyDirectory& directory);
inline TrustedKeys LoadTrustedKeys(Platform& platform, const std::vector<std::string>& files,
                                   const std::string& directory) {
  return LoadTrustedKeys(platform, files, KeyDirectory{directory, false});
}

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_TRUSTED_KEYS_H_

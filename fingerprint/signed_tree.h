// What a trusted key vouched for when it signed a source's manifest: the version the publisher
// gave it, the tree's name when it has one, and the manifest's own hash. The signature check
// hands it to the alignment, which remembers it per target so that no older tree comes back.
#ifndef CORVATA_FINGERPRINT_SIGNED_TREE_H_
#define CORVATA_FINGERPRINT_SIGNED_TREE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace corvata {

struct SignedTree {
  std::uint64_t version = 0;        // the trusted comment's version=N
  std::string manifestHash;         // the signed manifest's hash, as lower-case hexadecimal
  std::optional<std::string> tree;  // its tree=NAME, when it has one
  bool operator==(const SignedTree&) const = default;
};

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_SIGNED_TREE_H_

// Signatures in minisign's format, verified with libsodium: a public key file ("untrusted
// comment: ..." then the base64 of "Ed", an 8-byte key id and the Ed25519 key) and a signature
// file (an untrusted comment, the base64 of "ED" or "Ed", the key id and the signature, then
// "trusted comment: TEXT" and the base64 of a second signature over the first one and TEXT).
// "ED" signs the BLAKE2b-512 hash of the file (minisign's default), "Ed" the file itself. The
// untrusted comments are read past and vouch for nothing. Only verification is here.
#ifndef CORVATA_FINGERPRINT_MINISIGN_H_
#define CORVATA_FINGERPRINT_MINISIGN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvata {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId id{};
  std::array<std::uint8_t, 32> key{};
  bool operator==(const MinisignPublicKey&) const = default;
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature is over the file's BLAKE2b-512 hash
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> commentSignature{};
};

// Read a key or a signature file's text into *out. Empty when it is well-formed, else why not.
// Lines may end with LF or CR LF.
std::string ParseMinisignPublicKey(std::string_view text, MinisignPublicKey* out);
std::string ParseMinisignSignature(std::string_view text, MinisignSignature* out);

// The key id as minisign shows it: the 64-bit little-endian number, in 16 uppercase hex digits.
std::string KeyIdToHex(const MinisignKeyId& id);

enum class MinisignVerdict {
  kValid,
  kWrongKey,          // the signature names another key id
  kBadSignature,      // the signature does not verify over message
  kBadTrustedComment  // the file's signature holds, the trusted comment's does not
};

// Checks signature over message with key: the key ids, then the file's signature, then the
// trusted comment's.
MinisignVerdict VerifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                               std::string_view message);

// What a prehashed ("ED") signature signs: the message's BLAKE2b-512 hash, which a reader of a
// large file takes piece by piece (Blake2b with a 64-byte digest), and VerifyMinisign of such a
// signature given that hash instead of the message.
using MinisignPrehash = std::array<std::uint8_t, 64>;
MinisignVerdict VerifyMinisignPrehashed(const MinisignPublicKey& key,
                                        const MinisignSignature& signature,
                                        const MinisignPrehash& prehash);

// What a signed trusted comment says of the tree: "version=N" (a decimal number) and, when
// given, "tree=NAME", among words parted by blanks or tabs. Nothing when it has no version, a
// version that is no number, an empty name, or two different values for either; then, with
// why, what is wrong, to follow the comment in a sentence ("gives no version=N").
struct SignedRelease {
  std::uint64_t version = 0;
  std::optional<std::string> tree;
  bool operator==(const SignedRelease&) const = default;
};
std::optional<SignedRelease> ParseTrustedComment(std::string_view comment,
                                                 std::string* why = nullptr);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_MINISIGN_H_

#include "fingerprint/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvata {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void InitSodium() {
  static const int ready = sodium_init();
  if (ready < 0) std::abort();
}

// The text's lines without their line ends; a last line without one counts too.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decodes base64 into exactly size bytes; false for anything else.
bool DecodeExactly(std::string_view base64, std::uint8_t* out, std::size_t size) {
  // An empty line decodes to nothing, and would hand the decoder no buffer at all.
  if (base64.empty()) return false;
  InitSodium();
  std::vector<unsigned char> buffer(base64.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(buffer.data(), buffer.size(), base64.data(), base64.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size() || length != size) {
    return false;
  }
  std::memcpy(out, buffer.data(), size);
  return true;
}

bool Verify(const std::uint8_t* signature, const unsigned char* message, std::size_t size,
            const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

// Parses a decimal number without sign or blanks that fits 64 bits.
std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string ParseMinisignPublicKey(std::string_view text, MinisignPublicKey* out) {
  std::vector<std::string_view> lines = SplitLines(text);
  std::size_t at = 0;
  if (at < lines.size() && lines[at].substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) ++at;
  if (at >= lines.size()) return "no key in it";
  std::uint8_t bytes[2 + 8 + 32];
  if (!DecodeExactly(lines[at], bytes, sizeof bytes)) return "its key is not a minisign key";
  if (bytes[0] != 'E' || bytes[1] != 'd') return "its key is not an Ed25519 key";
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) return "it has more than one key";
  }
  std::memcpy(out->id.data(), bytes + 2, 8);
  std::memcpy(out->key.data(), bytes + 10, 32);
  return std::string();
}

std::string ParseMinisignSignature(std::string_view text, MinisignSignature* out) {
  std::vector<std::string_view> lines = SplitLines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return "it is not four lines";
  if (lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
    return "its first line is no untrusted comment";
  }
  std::uint8_t bytes[2 + 8 + 64];
  if (!DecodeExactly(lines[1], bytes, sizeof bytes)) return "its signature is not minisign's";
  if (bytes[0] != 'E' || (bytes[1] != 'D' && bytes[1] != 'd')) {
    return "its signature is of an unknown algorithm";
  }
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return "its third line is no trusted comment";
  }
  MinisignSignature signature;
  if (!DecodeExactly(lines[3], signature.commentSignature.data(), 64)) {
    return "its trusted comment's signature is not minisign's";
  }
  signature.prehashed = bytes[1] == 'D';
  std::memcpy(signature.keyId.data(), bytes + 2, 8);
  std::memcpy(signature.signature.data(), bytes + 10, 64);
  signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  *out = std::move(signature);
  return std::string();
}

std::string KeyIdToHex(const MinisignKeyId& id) {
  std::string hex;
  for (std::size_t i = id.size(); i-- > 0;) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    hex += digits;
  }
  return hex;
}

namespace {

// The file's signature holds over what it signs: the trusted comment's is checked then.
MinisignVerdict CommentVerdict(const MinisignPublicKey& key, const MinisignSignature& signature) {
  std::vector<unsigned char> signed_(signature.signature.begin(), signature.signature.end());
  signed_.insert(signed_.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (!Verify(signature.commentSignature.data(), signed_.data(), signed_.size(), key)) {
    return MinisignVerdict::kBadTrustedComment;
  }
  return MinisignVerdict::kValid;
}

}  // namespace

MinisignVerdict VerifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                               std::string_view message) {
  InitSodium();
  if (signature.keyId != key.id) return MinisignVerdict::kWrongKey;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  if (signature.prehashed) {
    MinisignPrehash hash;
    crypto_generichash(hash.data(), hash.size(), bytes, message.size(), nullptr, 0);
    return VerifyMinisignPrehashed(key, signature, hash);
  }
  if (!Verify(signature.signature.data(), bytes, message.size(), key)) {
    return MinisignVerdict::kBadSignature;
  }
  return CommentVerdict(key, signature);
}

MinisignVerdict VerifyMinisignPrehashed(const MinisignPublicKey& key,
                                        const MinisignSignature& signature,
                                        const MinisignPrehash& prehash) {
  InitSodium();
  if (signature.keyId != key.id) return MinisignVerdict::kWrongKey;
  // A legacy signature is over the message itself: no hash of it verifies.
  if (!signature.prehashed ||
      !Verify(signature.signature.data(), prehash.data(), prehash.size(), key)) {
    return MinisignVerdict::kBadSignature;
  }
  return CommentVerdict(key, signature);
}

std::optional<SignedRelease> ParseTrustedComment(std::string_view comment, std::string* why) {
  std::optional<std::uint64_t> version;
  std::optional<std::string> tree;
  auto refuse = [why](std::string what) {
    if (why != nullptr) *why = std::move(what);
    return std::nullopt;
  };
  while (!comment.empty()) {
    std::size_t start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    std::string_view word = comment.substr(0, comment.find_first_of(" \t"));
    comment.remove_prefix(word.size());
    if (word.substr(0, 8) == "version=") {
      std::optional<std::uint64_t> value = ParseDecimal(word.substr(8));
      if (!value) {
        return refuse("gives " + std::string(word) +
                      ", which is no version (a decimal number of 1 to 19 digits, no sign)");
      }
      if (version && *version != *value) {
        return refuse("gives two versions, version=" + std::to_string(*version) + " and " +
                      std::string(word));
      }
      version = value;
    } else if (word.substr(0, 5) == "tree=") {
      std::string name(word.substr(5));
      if (name.empty()) return refuse("gives an empty tree name (tree=)");
      if (tree && *tree != name) {
        return refuse("gives two tree names, tree=" + *tree + " and " + std::string(word));
      }
      tree = std::move(name);
    }
  }
  if (!version) return refuse("gives no version=N");
  return SignedRelease{*version, std::move(tree)};
}

}  // namespace corvata

// Fixed keys and signatures made by the stock minisign tool (0.11): two key pairs, a signature
// of kMessage by key A with its default prehashed algorithm, and one with its legacy algorithm.
#include "fingerprint/minisign.h"

#include <gtest/gtest.h>


#include <optional>
#include <string>

#include "fingerprint/blake2b.h"

namespace corvata {
namespace {

constexpr char kMessage[] = "corvata-manifest 1\nhash blake2b-256\n";
constexpr char kKeyA[] =
    "untrusted comment: minisign public key B1C82813CCE9B407\n"
    "RWQHtOnMEyjIsZQzKluyer6bfld0AAQPbLTBCEwsmNMKe9XGBYcNrQcR\n";
constexpr char kKeyB[] =
    "untrusted comment: minisign public key BCD3A0790E69B0B\n"
    "RWQLm+aQBzrNC1Y3/xhmtYbOchK3N263hDrysmV0aSzvYrdtD/RrmiQ0\n";
constexpr char kSignatureLine[] =
    "RUQHtOnMEyjIsadPyrRjWYB9otYjxcnp3m+QaNz+xrJgL/dCrsVKrJT2MvsY/3ps6Fggs6QaiSXS1hqIfhpRN7EUz/X8"
    "d5o6WgY=";
constexpr char kCommentSignatureLine[] =
    "jEkHzfYiKSAipHJwuqIV4/b0YOJS17zLWBt+fu4Weahuh9cTSbvKYt1UwbigoUEqe+PDQaduS9lqKMK54GgyCg==";
constexpr char kLegacySignature[] =
    "untrusted comment: signature from minisign secret key\n"
    "RWQHtOnMEyjIsUe4ddU8XiZYQ0DfooXSoncJd5wwj/z4CzR/pNkmB4JzJ5KkUqUUy2LwQCW9L5hJW/NEler+a0d5C10W"
    "GEanVAk=\n"
    "trusted comment: version=3\n"
    "dRBbfor1wlctxUMIA2fnONzc5nr66qpUSa3Xzzt0pWE/W7JZtHdiHRTlXQLxbzzWCqetUXn6lTzvO269dlPtBg==\n";

std::string SignatureFile(const std::string& untrusted, const std::string& trusted,
                          const std::string& lineEnd = "\n") {
  return "untrusted comment: " + untrusted + lineEnd + kSignatureLine + lineEnd +
         "trusted comment: " + trusted + lineEnd + kCommentSignatureLine + lineEnd;
}

MinisignPublicKey Key(const char* text) {
  MinisignPublicKey key;
  EXPECT_EQ(ParseMinisignPublicKey(text, &key), "");
  return key;
}

MinisignSignature Signature(const std::string& text) {
  MinisignSignature signature;
  EXPECT_EQ(ParseMinisignSignature(text, &signature), "");
  return signature;
}

TEST(MinisignTest, KeysReadWithTheIdMinisignShows) {
  EXPECT_EQ(KeyIdToHex(Key(kKeyA).id), "B1C82813CCE9B407");
  // minisign leaves out leading zeros; a fixed width cannot be misread.
  EXPECT_EQ(KeyIdToHex(Key(kKeyB).id), "0BCD3A0790E69B0B");
  // The untrusted comment is optional, and a Windows line end is read as well.
  std::string bare = std::string(kKeyA).substr(std::string(kKeyA).find('\n') + 1);
  EXPECT_EQ(Key(bare.c_str()), Key(kKeyA));
  std::string crlf = "untrusted comment: x\r\n" + bare.substr(0, bare.size() - 1) + "\r\n";
  EXPECT_EQ(Key(crlf.c_str()), Key(kKeyA));
}

TEST(MinisignTest, TheSignersSignatureVerifiesWhateverTheUntrustedCommentSays) {
  const MinisignPublicKey key = Key(kKeyA);
  MinisignSignature signature =
      Signature(SignatureFile("untrusted words", "version=9 tree=office"));
  EXPECT_TRUE(signature.prehashed);
  EXPECT_EQ(KeyIdToHex(signature.keyId), "B1C82813CCE9B407");
  EXPECT_EQ(signature.trustedComment, "version=9 tree=office");
  EXPECT_EQ(VerifyMinisign(key, signature, kMessage), MinisignVerdict::kValid);
  for (const char* untrusted : {"", "signature from minisign secret key", "version=1000"}) {
    EXPECT_EQ(
        VerifyMinisign(key, Signature(SignatureFile(untrusted, "version=9 tree=office", "\r\n")),
                       kMessage),
        MinisignVerdict::kValid)
        << untrusted;
  }
  MinisignSignature legacy = Signature(kLegacySignature);
  EXPECT_FALSE(legacy.prehashed);
  EXPECT_EQ(VerifyMinisign(key, legacy, kMessage), MinisignVerdict::kValid);
}

TEST(MinisignTest, AnyChangeToWhatIsSignedOrWhoSignedItFails) {
  const MinisignPublicKey keyA = Key(kKeyA);
  const MinisignSignature good = Signature(SignatureFile("u", "version=9 tree=office"));
  std::string changedMessage = kMessage;
  changedMessage[5] ^= 1;
  EXPECT_EQ(VerifyMinisign(keyA, good, changedMessage), MinisignVerdict::kBadSignature);
  EXPECT_EQ(VerifyMinisign(keyA, good, std::string(kMessage) + "x"),
            MinisignVerdict::kBadSignature);

  for (const char* comment : {"version=10 tree=office", "version=9 tree=office ", "version=9"}) {
    EXPECT_EQ(VerifyMinisign(keyA, Signature(SignatureFile("u", comment)), kMessage),
              MinisignVerdict::kBadTrustedComment)
        << comment;
  }
  MinisignSignature flipped = good;
  flipped.signature[17] ^= 0x40;
  EXPECT_EQ(VerifyMinisign(keyA, flipped, kMessage), MinisignVerdict::kBadSignature);
  flipped = good;
  flipped.commentSignature[0] ^= 1;
  EXPECT_EQ(VerifyMinisign(keyA, flipped, kMessage), MinisignVerdict::kBadTrustedComment);

  // Another key: told by its id; and with A's id put on it, by the signature that fails.
  MinisignPublicKey keyB = Key(kKeyB);
  EXPECT_EQ(VerifyMinisign(keyB, good, kMessage), MinisignVerdict::kWrongKey);
  keyB.id = keyA.id;
  EXPECT_EQ(VerifyMinisign(keyB, good, kMessage), MinisignVerdict::kBadSignature);
  MinisignSignature legacyAsPrehashed = Signature(kLegacySignature);
  legacyAsPrehashed.prehashed = true;
  EXPECT_EQ(VerifyMinisign(keyA, legacyAsPrehashed, kMessage), MinisignVerdict::kBadSignature);
}

// The message's BLAKE2b-512 taken piece by piece verifies as the message does; a legacy
// signature, over the message itself, is verified by no hash.
TEST(MinisignTest, APrehashedSignatureVerifiesOverTheHashTakenPieceByPiece) {
  const MinisignPublicKey key = Key(kKeyA);
  const MinisignSignature good = Signature(SignatureFile("u", "version=9 tree=office"));
  auto prehash = [](const std::string& message) {
    Blake2b hasher(64);
    for (std::size_t at = 0; at < message.size(); at += 5) {
      const std::string piece = message.substr(at, 5);
      hasher.Update(piece.data(), piece.size());
    }
    MinisignPrehash hash;
    hasher.Finish(hash.data());
    return hash;
  };
  EXPECT_EQ(VerifyMinisignPrehashed(key, good, prehash(kMessage)), MinisignVerdict::kValid);
  EXPECT_EQ(VerifyMinisignPrehashed(key, good, prehash(std::string(kMessage) + "x")),
            MinisignVerdict::kBadSignature);
  MinisignSignature comment = Signature(SignatureFile("u", "version=10 tree=office"));
  EXPECT_EQ(VerifyMinisignPrehashed(key, comment, prehash(kMessage)),
            MinisignVerdict::kBadTrustedComment);
  EXPECT_EQ(VerifyMinisignPrehashed(Key(kKeyB), good, prehash(kMessage)),
            MinisignVerdict::kWrongKey);
  EXPECT_EQ(VerifyMinisignPrehashed(key, Signature(kLegacySignature), prehash(kMessage)),
            MinisignVerdict::kBadSignature);
}

TEST(MinisignTest, MalformedFilesAreRefusedWithAReason) {
  const std::string good = SignatureFile("u", "version=9");
  const std::string lines[4] = {"untrusted comment: u", kSignatureLine,
                                "trusted comment: version=9", kCommentSignatureLine};
  auto join = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += part + "\n";
    return text;
  };
  std::string otherAlgorithm = lines[1];
  otherAlgorithm[1] = 'V';  // "RVQ" decodes to "ET"
  static const struct {
    std::string text;
    std::string why;
  } signatures[] = {
      {"", "it is not four lines"},
      {join({lines[0], lines[1], lines[2]}), "it is not four lines"},
      {join({"comment: u", lines[1], lines[2], lines[3]}),
       "its first line is no untrusted comment"},
      {join({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}),
       "its signature is not minisign's"},
      {join({lines[0], lines[1] + "AAAA", lines[2], lines[3]}), "its signature is not minisign's"},
      {join({lines[0], otherAlgorithm, lines[2], lines[3]}),
       "its signature is of an unknown algorithm"},
      {join({lines[0], "", lines[2], lines[3]}), "its signature is not minisign's"},
      {join({lines[0], lines[1], "version=9", lines[3]}), "its third line is no trusted comment"},
      {join({lines[0], lines[1], lines[2], "!" + lines[3].substr(1)}),
       "its trusted comment's signature is not minisign's"},
  };
  for (const auto& c : signatures) {
    MinisignSignature signature;
    EXPECT_EQ(ParseMinisignSignature(c.text, &signature), c.why) << c.text;
  }
  // Blank lines after the last one are no line of it.
  MinisignSignature trailing;
  EXPECT_EQ(ParseMinisignSignature(good + "\n\n", &trailing), "");

  static const struct {
    std::string text;
    std::string why;
  } keys[] = {
      {"", "no key in it"},
      {"untrusted comment: only\n", "no key in it"},
      {"untrusted comment: x\nRWQHtOnMEyjIsZQzKluyer6bfld0AAQPbLTBCEwsmNMKe9XGBYcN\n",
       "its key is not a minisign key"},
      {std::string("untrusted comment: x\n") + kSignatureLine + "\n",
       "its key is not a minisign key"},
      {std::string(kKeyA) + "RWQLm+aQBzrNC1Y3/xhmtYbOchK3N263hDrysmV0aSzvYrdtD/RrmiQ0\n",
       "it has more than one key"},
  };
  for (const auto& c : keys) {
    MinisignPublicKey key;
    EXPECT_EQ(ParseMinisignPublicKey(c.text, &key), c.why) << c.text;
  }
}

TEST(MinisignTest, TheTrustedCommentGivesTheVersionAndTreeName) {
  static constexpr char kNoNumber[] =
      ", which is no version (a decimal number of 1 to 19 digits, no sign)";
  static const struct {
    const char* comment;
    std::optional<SignedRelease> release;
    std::string why;  // when there is none
  } cases[] = {
      {"version=9", SignedRelease{9, std::nullopt}, ""},
      {"version=9 tree=office", SignedRelease{9, "office"}, ""},
      {"tree=office\tversion=0 built by ci", SignedRelease{0, "office"}, ""},
      {"version=12 version=12", SignedRelease{12, std::nullopt}, ""},
      {"version=9 tree=a tree=a", SignedRelease{9, "a"}, ""},
      {"version=18446744073709551615", std::nullopt,  // 20 digits
       std::string("gives version=18446744073709551615") + kNoNumber},
      {"version=9999999999999999999", SignedRelease{9999999999999999999u, std::nullopt}, ""},
      {"timestamp:1766636000\tfile:fgprint.txt.manifest\thashed", std::nullopt,
       "gives no version=N"},
      {"", std::nullopt, "gives no version=N"},
      {"tree=office", std::nullopt, "gives no version=N"},
      {"myversion=9", std::nullopt, "gives no version=N"},
      {"version=", std::nullopt, std::string("gives version=") + kNoNumber},
      {"version=-1", std::nullopt, std::string("gives version=-1") + kNoNumber},
      {"version=9x", std::nullopt, std::string("gives version=9x") + kNoNumber},
      {"version=9 version=10", std::nullopt, "gives two versions, version=9 and version=10"},
      {"version=9 tree=a tree=b", std::nullopt, "gives two tree names, tree=a and tree=b"},
      {"version=9 tree=", std::nullopt, "gives an empty tree name (tree=)"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(ParseTrustedComment(c.comment, &why), c.release) << c.comment;
    EXPECT_EQ(why, c.why) << c.comment;
  }
}

}  // namespace
}  // namespace corvata

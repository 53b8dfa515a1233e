#include "fingerprint/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvata {
namespace {

ManifestEntry Entry(std::string path, std::string contents, std::uint32_t mode = 0644) {
  return {std::move(path), HashBytes(contents), contents.size(), mode};
}

std::string Hex(const std::string& contents) { return HashToHex(HashBytes(contents)); }

TEST(ManifestTest, FormatsHeaderThenEntriesSortedByBytes) {
  Manifest manifest;
  manifest.version = 9;
  manifest.fingerprint = 4294967295u;
  // Byte order: upper case before lower case, '/' (0x2f) before '0', bytes above 0x7f last.
  manifest.entries = {Entry("\xc3\xa9.txt", "e"), Entry("b", "b", 0755), Entry("a/z", "z"),
                      Entry("B", "", 0444), Entry("a0", "a0", 01777)};
  EXPECT_EQ(FormatManifest(manifest),
            "corvata-manifest 1\n"
            "hash blake2b-256\n"
            "version 9\n"
            "fingerprint 4294967295\n" +
                Hex("") + " 0 0444 B\n" + Hex("z") + " 1 0644 a/z\n" + Hex("a0") + " 2 1777 a0\n" +
                Hex("b") + " 1 0755 b\n" + Hex("e") + " 1 0644 \xc3\xa9.txt\n");
}

TEST(ManifestTest, RoundTrips) {
  Manifest manifest;
  manifest.fingerprint = 123;
  manifest.entries = {Entry("dir/new\nline", "1"),
                      Entry("dir/back\\slash", "22"),
                      Entry("latin\xe9", "333", 0600),
                      Entry("evil-fgprint.txt.exe", "4"),
                      Entry("sub/fgprint.txt", "5"),
                      Entry("sub/fgprint.txt.manifest", "6"),
                      Entry("sp ace /x", std::string(70000, 'x'), 0400)};
  Manifest read;
  ASSERT_EQ(ParseManifest(FormatManifest(manifest), &read), "");
  EXPECT_EQ(read, manifest);
  EXPECT_FALSE(read.version.has_value());

  for (int version : {0, 7, 2147483647}) {
    manifest.version = version;
    ASSERT_EQ(ParseManifest(FormatManifest(manifest), &read), "");
    EXPECT_EQ(read.version, version);
  }
  // A negative vs.txt number is no version a manifest can give: it gives none.
  manifest.version = -3;
  ASSERT_EQ(ParseManifest(FormatManifest(manifest), &read), "");
  EXPECT_EQ(read.version, std::nullopt);
  Manifest empty;
  ASSERT_EQ(ParseManifest(FormatManifest(empty), &read), "");
  EXPECT_EQ(read, empty);
}

TEST(ManifestTest, LeavesOutOnlyTheThreeTopFiles) {
  for (const char* top : {"fgprint.txt", "fgprint.txt.manifest", "fgprint.txt.manifest.minisig"}) {
    EXPECT_TRUE(LeftOutOfManifest(top)) << top;
  }
  for (const char* listed : {"sub/fgprint.txt", "evil-fgprint.txt.exe", "fgprint.txt.bat",
                             "fgprint.txt.manifest.minisig.x", ".fgprint.txt.tmp", "Fgprint.txt"}) {
    EXPECT_FALSE(LeftOutOfManifest(listed)) << listed;
  }
}

TEST(ManifestTest, RejectsMalformedTextWithItsReason) {
  static constexpr char kNoVersion[] =
      "line 3: the version is not a decimal number (digits alone, no sign, no leading zero)";
  const std::string head = "corvata-manifest 1\nhash blake2b-256\nfingerprint 7\n";
  const std::string hash = Hex("x");
  static const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "the manifest is empty"},
      {head + hash + " 1 0644 a", "the last line has no line end: the manifest is cut short"},
      {"corvata-manifest 1\r\nhash blake2b-256\nfingerprint 7\n",
       "line 1: a carriage return (the lines end with a line feed alone)"},
      {"fingerprint 7\n", "line 1: not a corvata manifest (no \"corvata-manifest <version>\")"},
      {"\xEF\xBB\xBF" "corvata-manifest 1\nhash blake2b-256\nfingerprint 7\n",
       "line 1: it begins with a byte-order mark (a manifest is UTF-8 without one)"},
      {"corvata-manifest 2\nhash blake2b-256\nfingerprint 7\n",
       "line 1: format version \"2\" is not 1"},
      {"corvata-manifest 1\nfingerprint 7\n", "line 2: no \"hash <name>\" line"},
      {"corvata-manifest 1\nhash sha256\nfingerprint 7\n",
       "line 2: hash \"sha256\" is not blake2b-256"},
      {"corvata-manifest 1\nhash blake2b-256\nversion x\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 1\nhash blake2b-256\nversion -5\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 1\nhash blake2b-256\nversion +5\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 1\nhash blake2b-256\nversion 05\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 1\nhash blake2b-256\nversion 00\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 1\nhash blake2b-256\nversion  5\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 1\nhash blake2b-256\nversion 2147483648\nfingerprint 7\n", kNoVersion},
      {"corvata-manifest 01\nhash blake2b-256\nfingerprint 7\n",
       "line 1: format version \"01\" is not 1"},
      {"corvata-manifest 1\nhash blake2b-256\nfingerprint 07\n",
       "line 3: the fingerprint is not a number from 0 to 4294967295"},
      {head + hash + " 01 0644 a\n", "line 4: the size is not a decimal number"},
      {"corvata-manifest 1\nhash blake2b-256\n", "line 3: no \"fingerprint <number>\" line"},
      {"corvata-manifest 1\nhash blake2b-256\nfingerprint 4294967296\n",
       "line 3: the fingerprint is not a number from 0 to 4294967295"},
      {head + hash + " 1 0644\n", "line 4: an entry needs a hash, a size, a mode and a path"},
      {head + hash.substr(2) + " 1 0644 a\n", "line 4: the hash is not 64 hexadecimal digits"},
      {head + hash + " -1 0644 a\n", "line 4: the size is not a decimal number"},
      {head + hash + " 1x 0644 a\n", "line 4: the size is not a decimal number"},
      {head + hash + " 1 644 a\n", "line 4: the mode is not 4 octal digits"},
      {head + hash + " 1 0648 a\n", "line 4: the mode is not 4 octal digits"},
      {head + hash + " 1 0644 a\\q\n",
       "line 4: the path has an escape other than \\\\, \\n or \\xHH"},
      {head + hash + " 1 0644 \n", "line 4: the path is empty"},
      {head + hash + " 1 0644 a\\x00b\n", "line 4: the path holds a zero byte"},
      {head + hash + " 1 0644 /etc/passwd\n", "line 4: the path is absolute"},
      {head + hash + " 1 0644 ../x\n", "line 4: the path has an empty, \".\" or \"..\" level"},
      {head + hash + " 1 0644 a//b\n", "line 4: the path has an empty, \".\" or \"..\" level"},
      {head + hash + " 1 0644 a/\n", "line 4: the path has an empty, \".\" or \"..\" level"},
      {head + hash + " 1 0644 fgprint.txt\n", "line 4: the path names a file that is never listed"},
      {head + hash + " 1 0644 b\n" + hash + " 1 0644 a\n",
       "line 5: the entries are not sorted by the bytes of their paths"},
      {head + hash + " 1 0644 a\n" + hash + " 1 0644 a\n", "line 5: the path is listed twice"},
      {head + hash + " 1 0644 a\n\n", "line 5: an entry needs a hash, a size, a mode and a path"},
      // Of several faults, the end cut short, then a byte-order mark, then a carriage return
      // anywhere come before any fault of the lines, whatever line that is on.
      {head + hash + " 1 0644 \n" + hash + " 1 0644 b\r\n",
       "line 5: a carriage return (the lines end with a line feed alone)"},
      {"\xEF\xBB\xBF" "corvata-manifest 1\r\n",
       "line 1: it begins with a byte-order mark (a manifest is UTF-8 without one)"},
      {"corvata-manifest 1\r\nhash", "the last line has no line end: the manifest is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Manifest manifest;
    manifest.fingerprint = 99;
    EXPECT_EQ(ParseManifest(c.text, &manifest), c.reason);
    EXPECT_EQ(manifest, Manifest{});
    // Given piece by piece, every line cut somewhere, it is told the same.
    for (std::size_t piece : {1, 2, 3, 7}) {
      ManifestParser parser;
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        parser.Add(std::string_view(c.text).substr(at, piece));
      }
      manifest.fingerprint = 99;
      EXPECT_EQ(parser.Finish(&manifest), c.reason) << piece << "-byte pieces";
      EXPECT_EQ(manifest, Manifest{});
    }
  }
}

// A manifest of many read pieces (a file's are 64 KiB) is the one read whole, wherever its
// pieces end; a fault far past the first piece is named with its own line's number.
TEST(ManifestParserTest, ManyPiecesGiveTheWholeManifestAndAFaultItsLine) {
  Manifest manifest;
  manifest.version = 3;
  manifest.fingerprint = 12345;
  std::vector<ManifestEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    entries.push_back(Entry("dir" + std::to_string(i % 7) + "/f" + std::to_string(100000 + i),
                            std::to_string(i), 0600 + i % 8));
  }
  manifest.entries = ManifestEntries(std::move(entries));
  const std::string text = FormatManifest(manifest);
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  // The header takes lines 1 to 4: entry k is on line 5 + k.
  std::string broken = text;
  const std::size_t line2500 = [&] {
    std::size_t at = 0;
    for (int line = 1; line < 2500; ++line) at = broken.find('\n', at) + 1;
    return at;
  }();
  broken.replace(broken.find(' ', line2500) + 1, 1, "x");
  for (std::size_t piece : {std::size_t{64 * 1024}, std::size_t{4093}, text.size()}) {
    SCOPED_TRACE(piece);
    ManifestParser parser;
    parser.ExpectBytes(text.size());
    for (std::size_t at = 0; at < text.size(); at += piece) {
      parser.Add(std::string_view(text).substr(at, piece));
    }
    Manifest read;
    ASSERT_EQ(parser.Finish(&read), "");
    EXPECT_EQ(read, manifest);

    ManifestParser wrong;
    for (std::size_t at = 0; at < broken.size(); at += piece) {
      wrong.Add(std::string_view(broken).substr(at, piece));
    }
    EXPECT_EQ(wrong.Finish(&read), "line 2500: the size is not a decimal number");
    EXPECT_EQ(read, Manifest{});
  }
}

}  // namespace
}  // namespace corvata

#include "align/placed_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fs/path_text.h"
#include "fs/text_file.h"
#include "testing/seeded_hash.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::SeededHash;
using testing::TempDir;
using testing::WriteFile;

PlacedFile Placed(std::uint64_t size, std::uint64_t inode, std::uint64_t device = 2049) {
  PlacedFile file;
  file.size = size;
  file.modifiedNs = 1700000000123456789LL + static_cast<std::int64_t>(inode);
  file.changedNs = 1700000001987654321LL + static_cast<std::int64_t>(inode);
  file.device = device;
  file.inode = inode;
  return file;
}

// Entries of every kind: hash and CRC, either alone, neither; paths that share a prefix and
// ones that do not; two devices; a time before 1970; numbers that take every bit.
PlacedRecord Sample() {
  PlacedRecord record;
  PlacedFile both = Placed(5, 11);
  both.hash = SeededHash(1);
  both.crc = 0xdeadbeef;
  PlacedFile hashOnly = Placed(0, 12);
  hashOnly.hash = SeededHash(2);
  PlacedFile crcOnly = Placed(1u << 20, 13, 77);
  crcOnly.crc = 0;
  PlacedFile neither = Placed(UINT64_MAX, UINT64_MAX, UINT64_MAX);
  neither.modifiedNs = -5;
  neither.changedNs = INT64_MIN;
  record.Add("sub/deeper/b.txt", hashOnly);
  record.Add("a.txt", both);
  record.Add("sub/deeper/a.txt", crcOnly);
  record.Add("\xc3\xbc ber/x y", neither);
  record.Sort();
  return record;
}

TEST(PlacedRecordTest, ARecordReadsBackAsItWasWritten) {
  const PlacedRecord record = Sample();
  ASSERT_EQ(record.size(), 4u);
  PlacedRecord back;
  ASSERT_TRUE(ParsePlacedRecord(FormatPlacedRecord(record), &back));
  EXPECT_EQ(back, record);
  for (std::size_t i = 0; i < record.size(); ++i) {
    SCOPED_TRACE(std::string(record.PathAt(i)));
    EXPECT_EQ(back.PathAt(i), record.PathAt(i));
    EXPECT_EQ(back.FileAt(i), record.FileAt(i));
  }
  PlacedRecord empty;
  ASSERT_TRUE(ParsePlacedRecord(FormatPlacedRecord(PlacedRecord()), &empty));
  EXPECT_TRUE(empty.empty());
}

// A record that shares a manifest's paths, sizes and hashes holds just what one that does not
// holds: for a path the manifest lists with the same hash, with another or without one, with the
// listed hash but another size, and for the paths it does not list (its own top files among them).
TEST(PlacedRecordTest, ARecordSharingAManifestHoldsWhatItWasGiven) {
  const ManifestEntries listed{{"a.txt", SeededHash(1), 5, 0644},
                               {"b.txt", SeededHash(4), 3, 0644},
                               {"sub/deeper/a.txt", SeededHash(3), 1u << 20, 0644},
                               {"sub/deeper/b.txt", SeededHash(2), 0, 0600},
                               {"sizes/differ", SeededHash(6), 9, 0644},
                               {"sizes/unhashed", SeededHash(7), 9, 0644},
                               {"sub/x", SeededHash(8), 1, 0644}};
  PlacedFile other = Placed(1, 21);
  other.hash = SeededHash(9);  // not the listed one
  PlacedFile top = Placed(10, 22);
  top.hash = SeededHash(5);
  top.crc = 7;
  PlacedFile longer = Placed(10, 24);  // the listed hash, not the listed size
  longer.hash = SeededHash(6);
  longer.crc = 8;
  const std::vector<std::pair<std::string, PlacedFile>> added = {
      {"sub/x", other},          {"fgprint.txt", top},
      {"zz/not listed", Placed(2, 23)}, {"sizes/differ", longer},
      {"sizes/unhashed", Placed(8, 25)}};
  PlacedRecord plain = Sample();
  PlacedRecord shared(&listed);
  for (std::size_t i = 0; i < plain.size(); ++i) shared.Add(plain.PathAt(i), plain.FileAt(i));
  for (const auto& [path, file] : added) {
    plain.Add(path, file);
    shared.Add(path, file);
  }
  shared.Add("sub/x", Placed(3, 3));  // added twice: the last one stays
  shared.Add("sub/x", other);
  plain.Sort();
  shared.Sort();
  ASSERT_EQ(plain.size(), 9u);
  EXPECT_EQ(shared, plain);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(std::string(plain.PathAt(i)));
    EXPECT_EQ(shared.PathAt(i), plain.PathAt(i));
    EXPECT_EQ(shared.FileAt(i), plain.FileAt(i));
    EXPECT_EQ(shared.Find(plain.PathAt(i)), plain.FileAt(i));
  }
  EXPECT_FALSE(shared.Find("b.txt").has_value());  // listed, but never placed
  // Read back with the manifest, as a -changed run reads it: the same entries again.
  const std::string bytes = FormatPlacedRecord(shared);
  EXPECT_EQ(bytes, FormatPlacedRecord(plain));
  PlacedRecordParser parser(bytes.size(), &listed);
  parser.Add(bytes);
  PlacedRecord back;
  ASSERT_TRUE(parser.Finish(&back));
  EXPECT_EQ(back, plain);
}

// A record whose target spans more file systems than an entry's mark tells, the one past them
// met midway, and entries added out of order (one twice), with hashes the manifest lists,
// others and none, CRCs or none: each entry, found or read back, has its own device and all.
TEST(PlacedRecordTest, ARecordOfManyDevicesKeepsEachEntrysOwn) {
  ManifestEntries listed;
  for (int i = 0; i < 60; ++i) {
    listed.Append("f" + std::to_string(100 + i), SeededHash(i), static_cast<std::uint64_t>(i), 0644);
  }
  std::map<std::string, PlacedFile> expected;
  PlacedRecord record(&listed);
  for (int i = 59; i >= 0; --i) {
    PlacedFile file = Placed(static_cast<std::uint64_t>(i), 500 + i, 7000 + (i * 7) % 23);
    if (i % 3 == 0) file.hash = SeededHash(i);       // the listed one
    if (i % 3 == 1) file.hash = SeededHash(i + 99);  // another
    if (i % 2 == 0) file.crc = 0xc0000000u + static_cast<std::uint32_t>(i);
    const std::string path =
        i % 10 == 9 ? "own/" + std::to_string(i) : "f" + std::to_string(100 + i);
    if (i == 30) record.Add(path, Placed(1, 1, 1));  // added twice: the last one stays
    record.Add(path, file);
    expected[path] = file;
  }
  record.Sort();
  ASSERT_EQ(record.size(), expected.size());
  std::size_t i = 0;
  for (const auto& [path, file] : expected) {
    SCOPED_TRACE(path);
    EXPECT_EQ(record.PathAt(i), path);
    EXPECT_EQ(record.FileAt(i), file);
    EXPECT_EQ(record.Find(path), file);
    ++i;
  }
  const std::string bytes = FormatPlacedRecord(record);
  PlacedRecordParser parser(bytes.size(), &listed);
  parser.Add(bytes);
  PlacedRecord back;
  ASSERT_TRUE(parser.Finish(&back));
  EXPECT_EQ(back, record);
  PlacedRecord unshared;
  ASSERT_TRUE(ParsePlacedRecord(bytes, &unshared));
  EXPECT_EQ(unshared, record);
}

TEST(PlacedRecordTest, FindSeesTheSortedRecordAndTheLastOfAPathAddedTwice) {
  PlacedRecord record = Sample();
  PlacedFile again = Placed(9, 99);
  again.hash = SeededHash(9);
  record.Add("a.txt", Placed(1, 1));
  record.Add("a.txt", again);
  record.Sort();
  EXPECT_EQ(record.size(), 4u);
  EXPECT_EQ(record.Find("a.txt"), again);
  ASSERT_TRUE(record.Find("sub/deeper/a.txt").has_value());
  EXPECT_EQ(record.Find("sub/deeper/a.txt")->device, 77u);
  EXPECT_EQ(record.Find("sub/deeper/a.txt")->crc, 0u);
  EXPECT_FALSE(record.Find("sub/deeper/a.txt")->hash.has_value());
  for (const char* missing : {"", "a.tx", "a.txt2", "sub/deeper", "zzz"}) {
    EXPECT_FALSE(record.Find(missing).has_value()) << missing;
  }
  for (std::size_t i = 1; i < record.size(); ++i) EXPECT_LT(record.PathAt(i - 1), record.PathAt(i));
}

// A record damaged anywhere, cut short, grown, or of another version vouches for nothing: it
// is refused whole, never read in part.
TEST(PlacedRecordTest, ADamagedRecordOrOneOfAnotherVersionIsRefusedWhole) {
  const std::string good = FormatPlacedRecord(Sample());
  std::vector<std::pair<std::string, std::string>> cases;
  for (std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{20}, std::size_t{40},
                         good.size() / 2, good.size() - 33, good.size() - 1}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    cases.emplace_back("byte " + std::to_string(at) + " changed", flipped);
  }
  cases.emplace_back("cut short", good.substr(0, good.size() - 1));
  cases.emplace_back("cut to its header", good.substr(0, 27));
  cases.emplace_back("a byte more", good + "x");
  cases.emplace_back("empty", "");
  // Another version, with its closing hash made good again: refused for its version alone.
  std::string other = good.substr(0, good.size() - kFileHashSize);
  other[15] = static_cast<char>(kPlacedRecordVersion + 1);
  const FileHash sum = HashBytes(other);
  other.append(reinterpret_cast<const char*>(sum.data()), sum.size());
  cases.emplace_back("version 2", other);
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    PlacedRecord record = Sample();
    EXPECT_FALSE(ParsePlacedRecord(bytes, &record));
    EXPECT_TRUE(record.empty());
  }
}

TEST(PlacedRecordTest, TheRecordIsWrittenInTheTargetsTopAndReadBack) {
  TempDir dir;
  const std::string target = dir / "t";
  std::filesystem::create_directories(target);
  EXPECT_TRUE(ReadPlacedRecord(SystemPlatform(), target).empty());  // none yet
  ASSERT_EQ(WritePlacedRecord(SystemPlatform(), target, Sample()), 0);
  EXPECT_EQ(ReadPlacedRecord(SystemPlatform(), target), Sample());
  // Only the record is left: the scratch file it was written in became it.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    EXPECT_EQ(entry.path().filename().string(), kPlacedRecordName);
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  WriteFile(JoinPath(target, kPlacedRecordName), "corvata-placed\nnot a record");
  EXPECT_TRUE(ReadPlacedRecord(SystemPlatform(), target).empty());
}

// A record's bytes may be cut anywhere between two pieces read: in the header, in a path, in a
// number, in the hash of an entry, in the closing hash.
TEST(PlacedRecordTest, ARecordGivenInPiecesCutAnywhereParsesAsWhole) {
  const std::string good = FormatPlacedRecord(Sample());
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    PlacedRecordParser parser(good.size());
    parser.Add(std::string_view(good).substr(0, cut));
    parser.Add(std::string_view(good).substr(cut));
    PlacedRecord back;
    ASSERT_TRUE(parser.Finish(&back));
    EXPECT_EQ(back, Sample());
  }
  PlacedRecordParser byteByByte;  // and without knowing the size
  for (const char byte : good) byteByByte.Add(std::string_view(&byte, 1));
  PlacedRecord back;
  ASSERT_TRUE(byteByByte.Finish(&back));
  EXPECT_EQ(back, Sample());
  // A piece cut short, with no more to come, is a record cut short.
  PlacedRecordParser cutShort(good.size());
  cutShort.Add(std::string_view(good).substr(0, good.size() - 1));
  EXPECT_FALSE(cutShort.Finish(&back));
  EXPECT_TRUE(back.empty());
}

// A record of many pieces read from its file: damage in a piece after the first, or a file
// cut short, leaves the entries of the pieces before it unread too.
TEST(PlacedRecordTest, ARecordOfManyPiecesIsReadWholeOrNotAtAll) {
  PlacedRecord large;
  for (std::uint64_t i = 0; i < 4000; ++i) {
    PlacedFile file = Placed(i, 1000 + i);
    file.hash = SeededHash(static_cast<std::uint8_t>(i));
    file.crc = static_cast<std::uint32_t>(i * 2654435761u);
    large.Add("dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt", file);
  }
  large.Sort();
  const std::string good = FormatPlacedRecord(large);
  ASSERT_GT(good.size(), 3 * kReadPieceBytes);
  TempDir dir;
  const std::string target = dir / "t";
  std::filesystem::create_directories(target);
  const std::string file = JoinPath(target, kPlacedRecordName);
  WriteFile(file, good);
  EXPECT_EQ(ReadPlacedRecord(SystemPlatform(), target), large);
  std::vector<std::pair<std::string, std::string>> cases;
  for (std::size_t at :
       {kReadPieceBytes - 1, kReadPieceBytes, kReadPieceBytes + 1, 2 * kReadPieceBytes + 77,
        good.size() - kFileHashSize - 1, good.size() - 1}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    cases.emplace_back("byte " + std::to_string(at) + " changed", flipped);
  }
  cases.emplace_back("cut after its first piece", good.substr(0, kReadPieceBytes));
  cases.emplace_back("cut in its closing hash", good.substr(0, good.size() - 5));
  cases.emplace_back("without its closing hash", good.substr(0, good.size() - kFileHashSize));
  cases.emplace_back("a piece more", good + std::string(kReadPieceBytes, 'x'));
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteFile(file, bytes);
    EXPECT_TRUE(ReadPlacedRecord(SystemPlatform(), target).empty());
  }
}

TEST(PlacedRecordTest, AFileStillStandsOnlyWithItsSizeTimesAndIdAll) {
  FileInfo info;
  info.type = FileType::kRegular;
  info.size = 5;
  info.modifiedNs = 100;
  info.changedNs = 200;
  info.device = 3;
  info.inode = 4;
  const PlacedFile placed = PlacedFile::StandingAs(info);
  EXPECT_TRUE(placed.StillStands(info));
  const struct {
    const char* what;
    void (*change)(FileInfo*);
  } cases[] = {
      {"a link", [](FileInfo* i) { i->type = FileType::kSymlink; }},
      {"another size", [](FileInfo* i) { i->size = 6; }},
      {"another mtime", [](FileInfo* i) { i->modifiedNs = 101; }},
      {"another ctime", [](FileInfo* i) { i->changedNs = 201; }},
      {"another device", [](FileInfo* i) { i->device = 9; }},
      {"another file", [](FileInfo* i) { i->inode = 5; }},
  };
  for (const auto& c : cases) {
    FileInfo now = info;
    c.change(&now);
    EXPECT_FALSE(placed.StillStands(now)) << c.what;
  }
  // Without a change time nothing is vouched for.
  info.changedNs = 0;
  EXPECT_FALSE(PlacedFile::StandingAs(info).StillStands(info));
}

TEST(RecordedPathOfTest, PathsBelowTheTargetWithSlashes) {
  TempDir dir;
  const std::string root = dir / "dst";
  EXPECT_EQ(RecordedPathOf(root, JoinPath(JoinPath(root, "a"), "b.txt")), "a/b.txt");
  EXPECT_EQ(RecordedPathOf(root, JoinPath(root, "x")), "x");
  EXPECT_EQ(RecordedPathOf(root, root), std::nullopt);
  EXPECT_EQ(RecordedPathOf(root, dir / "other"), std::nullopt);
}

}  // namespace
}  // namespace corvata

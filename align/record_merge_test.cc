#include "align/record_merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fs/path_text.h"
#include "testing/seeded_hash.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SeededHash;
using testing::TempDir;
using testing::WriteFile;

// Which side of a merge an entry came from, told by its CRC.
constexpr std::uint32_t kOldCrc = 1;
constexpr std::uint32_t kReadCrc = 2;
constexpr std::uint32_t kPlacedCrc = 3;

FileInfo StoodAs(std::uint64_t inode) {
  FileInfo info;
  info.type = FileType::kRegular;
  info.size = inode % 7;
  info.modifiedNs = 1700000000000000000LL + static_cast<std::int64_t>(inode);
  info.changedNs = 1700000001000000000LL + static_cast<std::int64_t>(inode);
  info.device = 2049;
  info.inode = inode;
  return info;
}

// Each entry of a record as "path=side".
std::vector<std::string> Described(const PlacedRecord& record) {
  static const std::map<std::uint32_t, std::string> sides = {
      {kOldCrc, "old"}, {kReadCrc, "read"}, {kPlacedCrc, "placed"}};
  std::vector<std::string> described;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const PlacedFile file = record.FileAt(i);
    described.push_back(std::string(record.PathAt(i)) + "=" +
                        (file.crc ? sides.at(*file.crc) : std::string("?")));
  }
  return described;
}

struct MergeCase {
  const char* what;
  std::vector<std::string> old;     // the record before; "=a": a's entry as a is placed now
  std::vector<std::string> kept;    // of old, those -changed found standing as recorded
  std::vector<std::string> read;    // found alike by a read
  std::vector<std::string> placed;  // placed now, still there
  std::vector<std::string> gone;    // placed now, but gone before they could be stat'ed
  std::vector<std::string> expected;
  bool written;  // the record file is written anew
};

// The record after a run keeps the old record's entries that still stand, those found alike by a
// read, and those placed, the placed over the others where a path is in two; what is none of
// these goes. A record that would come out as it was is not written again.
TEST(RecordMergeTest, TheMergedRecordIsWrittenOnlyWhenItChanged) {
  const MergeCase cases[] = {
      {"old record only, one entry no longer standing",
       {"a", "b", "c"},
       {"a", "c"},
       {},
       {},
       {},
       {"a=old", "c=old"},
       true},
      {"the whole old record stands, nothing placed",
       {"a", "b"},
       {"a", "b"},
       {},
       {},
       {},
       {"a=old", "b=old"},
       false},
      {"placed only, no record before",
       {},
       {},
       {},
       {"b", "d/e", "a"},
       {},
       {"a=placed", "b=placed", "d/e=placed"},
       true},
      {"placed over a kept entry",
       {"a", "b", "c"},
       {"a", "b", "c"},
       {},
       {"b"},
       {},
       {"a=old", "b=placed", "c=old"},
       true},
      {"read alike where the old entry no longer stood",
       {"a", "b"},
       {"a"},
       {"b", "c"},
       {},
       {},
       {"a=old", "b=read", "c=read"},
       true},
      {"a placed file that cannot be stat'ed is left out",
       {"a", "c"},
       {"a"},
       {},
       {"b"},
       {"c", "d"},
       {"a=old", "b=placed"},
       true},
      {"placed again as the old record has it",
       {"=a", "b"},
       {"b"},
       {},
       {"a"},
       {},
       {"a=placed", "b=old"},
       false},
      {"nothing before, nothing now", {}, {}, {}, {}, {}, {}, false},
      {"everything goes", {"a"}, {}, {}, {}, {"a"}, {}, true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string root = dir / "dst";
    fs::create_directories(root);
    AlignedList list;
    std::map<std::string, std::size_t> indexOf;
    auto pair = [&](const std::string& name) {
      if (!indexOf.contains(name)) {
        indexOf[name] = list.size();
        list.push_back({dir / "src/" + name, JoinPath(root, testing::Native(name))});
      }
      return indexOf[name];
    };
    for (const std::string& name : c.placed) WriteFile(JoinPath(root, testing::Native(name)), name);
    PlacedRecord old;
    for (const std::string& entry : c.old) {
      const bool asPlaced = entry[0] == '=';
      const std::string name = asPlaced ? entry.substr(1) : entry;
      FileInfo info = StoodAs(100 + pair(name));
      if (asPlaced) {
        ASSERT_EQ(SystemPlatform().Stat(list.TargetAt(pair(name)), false, &info), 0);
      }
      PlacedFile file = PlacedFile::StandingAs(info);
      file.hash = SeededHash(pair(name));
      file.crc = asPlaced ? kPlacedCrc : kOldCrc;
      old.Add(name, file);
    }
    old.Sort();
    for (const auto& names : {c.read, c.placed, c.gone}) {
      for (const std::string& name : names) pair(name);
    }
    // Each file is listed with its name's bytes, which a placed one holds.
    Manifest manifest;
    for (const auto& [name, index] : indexOf) {
      manifest.entries.Append(name, SeededHash(index), name.size(), 0644);
    }
    StandingFiles standing{std::vector<bool>(old.size(), false),
                           PlacedFiles(list, &manifest, dir / "src", root)};
    for (const std::string& name : c.kept) standing.recorded[*old.IndexOf(name)] = true;
    for (const std::string& name : c.read) {
      FileInfo info = StoodAs(pair(name));
      info.size = name.size();
      standing.read.Add(pair(name), kReadCrc, info);
    }
    standing.read.Sort();
    PlacedFiles placed(list, &manifest, dir / "src", root);
    for (const auto& names : {c.placed, c.gone}) {
      for (const std::string& name : names) placed.Add(pair(name), kPlacedCrc);
    }
    placed.StatEach(SystemPlatform());
    placed.Sort();

    const std::string path = JoinPath(root, kPlacedRecordName);
    FileInfo before;
    if (!old.empty()) {
      ASSERT_EQ(WritePlacedRecord(SystemPlatform(), root, old), 0);
      // An hour back, so that a record written again cannot have the same time.
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
      ASSERT_EQ(SystemPlatform().Stat(path, false, &before), 0);
    }
    const std::string bytesBefore = old.empty() ? "" : ReadFile(path);
    ASSERT_EQ(WriteMergedRecord(SystemPlatform(), root, old, standing, placed), 0);
    EXPECT_EQ(Described(ReadPlacedRecord(SystemPlatform(), root)), c.expected);
    FileInfo after;
    const bool exists = SystemPlatform().Stat(path, false, &after) == 0;
    if (c.written) {
      ASSERT_TRUE(exists);
      EXPECT_NE(after.modifiedNs, before.modifiedNs);
    } else if (old.empty()) {
      EXPECT_FALSE(exists);
    } else {
      ASSERT_TRUE(exists);
      EXPECT_EQ(after.modifiedNs, before.modifiedNs);
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(ReadFile(path), bytesBefore);
    }
  }
}

// The old record's paths, '/' between levels, merge with those of a Windows list in the record's
// order, which is not the order of the list's own paths ('\' sorts after the letters, '/' before).
TEST(RecordMergeTest, TheMergeKeepsTheRecordsOrderOverWindowsPaths) {
  const AlignedList list{{"C:\\src\\a\\b", "C:\\dst\\a\\b"},
                         {"C:\\src\\aB", "C:\\dst\\aB"},
                         {"C:\\src\\a-b", "C:\\dst\\a-b"},
                         {"C:\\src\\b\\c", "C:\\dst\\b\\c"}};
  PlacedRecord old;
  for (const char* name : {"a/b", "a/c", "aB", "b/c"}) {
    PlacedFile file = PlacedFile::StandingAs(StoodAs(1));
    file.hash = SeededHash(1);
    file.crc = kOldCrc;
    old.Add(name, file);
  }
  old.Sort();
  Manifest manifest;
  manifest.entries = ManifestEntries{{"a/b", SeededHash(0), StoodAs(0).size, 0644},
                                     {"aB", SeededHash(1), StoodAs(1).size, 0644},
                                     {"a-b", SeededHash(2), StoodAs(2).size, 0644},
                                     {"b/c", SeededHash(3), StoodAs(3).size, 0644}};
  StandingFiles standing{std::vector<bool>(old.size(), true),
                         PlacedFiles(list, &manifest, "C:\\src", "C:\\dst", kWindowsSyntax)};
  standing.recorded[*old.IndexOf("a/c")] = false;
  standing.read.Add(2, kReadCrc, StoodAs(2));
  standing.read.Sort();
  PlacedFiles placed(list, &manifest, "C:\\src", "C:\\dst", kWindowsSyntax);
  placed.Add(3, kPlacedCrc, StoodAs(3));
  placed.Add(0, kPlacedCrc, StoodAs(0));
  placed.Sort();
  PlacedRecord merged;
  MergedRecordWalk walk(old, standing, placed);
  std::string path;
  PlacedFile file;
  while (walk.Next(&path, &file)) merged.Add(path, file);
  EXPECT_EQ(Described(merged),
            (std::vector<std::string>{"a-b=read", "a/b=placed", "aB=old", "b/c=placed"}));
}

}  // namespace
}  // namespace corvata

#include "align/placed_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/parallel_for.h"
#include "fs/path_text.h"
#include "testing/seeded_hash.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::SeededHash;
using testing::TempDir;
using testing::WriteFile;

FileInfo StoodAs(std::uint64_t size) {
  FileInfo info;
  info.type = FileType::kRegular;
  info.size = size;
  info.modifiedNs = 100 + static_cast<std::int64_t>(size);
  info.changedNs = 200 + static_cast<std::int64_t>(size);
  info.device = size % 2 == 0 ? 7 : 8;
  info.inode = 1000 + size;
  return info;
}

// A manifest of each path ('/' between levels) with the size and hash of seed i, its place
// in paths: given in any order, it keeps them sorted.
Manifest ListedAs(const std::vector<std::string>& paths) {
  std::vector<ManifestEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    entries.push_back({paths[i], SeededHash(i), i, 0644});
  }
  Manifest manifest;
  manifest.entries = ManifestEntries(std::move(entries));
  return manifest;
}

// Every file a walk gives, as "path=size".
std::vector<std::string> Walked(const PlacedFiles& files) {
  std::vector<std::string> walked;
  PlacedFiles::Walk walk(files);
  std::string path;
  PlacedFile file;
  while (walk.Next(&path, &file)) walked.push_back(path + "=" + std::to_string(file.size));
  return walked;
}

// Each path of the record lies below the target, '/' between its levels whatever the system
// writes, and the walk gives them in the manifest's order, whatever order they were placed in:
// with Windows's '\', "a\b" sorts after "aB" in the list's own text, but "a/b" before it in the
// record. A file the manifest does not list, one whose target does not lie below the target,
// and one whose target is not at its source's place are left out.
TEST(PlacedFilesTest, AWalkGivesTheManifestsOrderOfEitherSyntax) {
  const struct {
    const char* what;
    const PathSyntax& syntax;
    std::string source;
    std::string target;
    std::vector<std::string> below;  // in the list's order; "!" marks one the manifest lacks
    std::vector<std::string> expected;
  } cases[] = {
      {"posix",
       kPosixSyntax,
       "/src",
       "/dst",
       {"aB", "a/b", "a-b", "!a/c", "b"},
       {"a-b=2", "a/b=1", "aB=0", "b=4"}},
      {"windows",
       kWindowsSyntax,
       "C:\\src",
       "C:\\dst",
       {"aB", "a\\b", "a-b", "!a\\c", "b/c\\d"},
       {"a-b=2", "a/b=1", "aB=0", "b/c/d=4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlignedList list;
    std::vector<std::string> listed;
    for (const std::string& path : c.below) {
      const bool unlisted = path[0] == '!';
      const std::string below = unlisted ? path.substr(1) : path;
      // Each listed file's size is its place in the list.
      listed.push_back(unlisted ? "unlisted" : SlashSeparated(below, c.syntax));
      list.push_back({JoinPath(c.source, below, c.syntax), JoinPath(c.target, below, c.syntax)});
    }
    listed.push_back("outside");
    list.push_back({JoinPath(c.source, "outside", c.syntax),
                    c.syntax.drives ? "D:\\elsewhere\\outside" : "/elsewhere/outside"});
    // Listed at its size, so that only its place tells it apart.
    listed.push_back("x");
    list.push_back({JoinPath(c.source, "moved", c.syntax), JoinPath(c.target, "x", c.syntax)});
    listed.push_back("moved");
    const Manifest manifest = ListedAs(listed);
    PlacedFiles files(list, &manifest, c.source, c.target, c.syntax);
    for (std::size_t i = 0; i < list.size(); ++i) files.Add(i, 9, StoodAs(i));
    files.Sort();
    EXPECT_EQ(Walked(files), c.expected);
  }
}

// A list larger than one sorted run, added in reverse: the runs are merged into one order, and of
// a path added twice, in two runs, the later one stands. Each walk gives all of it again.
TEST(PlacedFilesTest, RunsSortedApartWalkAsOneAndTheLaterOfAPathStands) {
  const std::size_t count = kFilesABatch + kFilesABatch / 2;
  auto name = [](std::size_t i) {
    std::string digits = std::to_string(i);
    return "d/" + std::string(6 - digits.size(), '0') + digits;
  };
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(name(i));
  const Manifest manifest = ListedAs(names);
  AlignedList list;
  for (std::size_t i = count; i-- > 0;) list.push_back({"/src/" + name(i), "/dst/" + name(i)});
  list.push_back({"/src/" + name(5), "/dst/" + name(5)});  // placed again, in the last run
  PlacedFiles files(list, &manifest, "/src", "/dst", kPosixSyntax);
  auto stood = [](std::size_t walked, std::size_t index) {
    FileInfo info = StoodAs(index);
    info.size = walked;  // its entry's
    return info;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t walked = i == count ? 5 : count - 1 - i;
    files.Add(i, static_cast<std::uint32_t>(i), stood(walked, i));
  }
  files.Sort();
  for (int walkNumber = 0; walkNumber < 2; ++walkNumber) {
    PlacedFiles::Walk walk(files);
    std::string path;
    PlacedFile file;
    std::size_t walked = 0;
    for (; walk.Next(&path, &file); ++walked) {
      ASSERT_EQ(path, name(walked));
      const std::size_t index = walked == 5 ? count : count - 1 - walked;
      EXPECT_EQ(file.crc, index) << path;
      EXPECT_EQ(file.hash, SeededHash(walked)) << path;
      EXPECT_EQ(file.size, walked);
      EXPECT_EQ(file.device, StoodAs(index).device);
      EXPECT_EQ(file.inode, StoodAs(index).inode);
      EXPECT_EQ(file.modifiedNs, StoodAs(index).modifiedNs);
      EXPECT_EQ(file.changedNs, StoodAs(index).changedNs);
    }
    EXPECT_EQ(walked, count);
  }
}

// Files added to be stat'ed stand as a Stat finds them now, at the target the manifest's path
// names; one that is missing, or is no regular file, is dropped; one added with how it stood is
// not stat'ed again.
TEST(PlacedFilesTest, EachIsStatedOnceAndOneThatCannotBeIsDropped) {
  TempDir dir;
  const std::string root = dir / "dst";
  WriteFile(JoinPath(root, "a.txt"), "abc");
  WriteFile(testing::Native(root + "/sub/c.txt"), "c");
  std::filesystem::create_directories(JoinPath(root, "dir.txt"));
  AlignedList list;
  std::vector<ManifestEntry> entries;
  const struct {
    const char* name;
    std::uint64_t size;
  } files[] = {{"a.txt", 3}, {"b.txt", 0}, {"sub/c.txt", 1}, {"dir.txt", 0}, {"given.txt", 77}};
  for (const auto& file : files) {
    list.push_back(
        {testing::Native(dir / "src" + "/" + file.name), testing::Native(root + "/" + file.name)});
    entries.push_back({file.name, SeededHash(list.size() - 1), file.size, 0644});
  }
  Manifest manifest;
  manifest.entries = ManifestEntries(std::move(entries));
  PlacedFiles placed(list, &manifest, dir / "src", root);
  for (std::size_t i = 0; i < 4; ++i) placed.Add(i, 1);
  placed.Add(4, 1, StoodAs(77));  // no such file: it is not asked of the disk
  placed.StatEach(SystemPlatform());
  placed.Sort();
  EXPECT_EQ(Walked(placed), (std::vector<std::string>{"a.txt=3", "given.txt=77", "sub/c.txt=1"}));
  FileInfo info;
  ASSERT_EQ(SystemPlatform().Stat(JoinPath(root, "a.txt"), false, &info), 0);
  PlacedFiles::Walk walk(placed);
  std::string path;
  PlacedFile file;
  ASSERT_TRUE(walk.Next(&path, &file));
  EXPECT_EQ(file, [&] {
    PlacedFile expected = PlacedFile::StandingAs(info);
    expected.hash = SeededHash(0);
    expected.crc = 1;
    return expected;
  }());
}

// A file that does not stand at its entry's size does not hold what the entry lists, whatever
// else it matches: it is not recorded at all, whether it was stat'ed or given as it stood.
TEST(PlacedFilesTest, AFileNotOfItsEntrysSizeIsLeftOut) {
  TempDir dir;
  const std::string root = dir / "dst";
  WriteFile(JoinPath(root, "grown.txt"), "four");
  WriteFile(JoinPath(root, "kept.txt"), "abc");
  const AlignedList list{{dir / "src/grown.txt", JoinPath(root, "grown.txt")},
                         {dir / "src/kept.txt", JoinPath(root, "kept.txt")},
                         {dir / "src/given.txt", JoinPath(root, "given.txt")},
                         {dir / "src/shrunk.txt", JoinPath(root, "shrunk.txt")}};
  Manifest manifest;
  manifest.entries = ManifestEntries{{"given.txt", SeededHash(2), 5, 0644},
                                     {"grown.txt", SeededHash(0), 3, 0644},
                                     {"kept.txt", SeededHash(1), 3, 0644},
                                     {"shrunk.txt", SeededHash(3), 5, 0644}};
  PlacedFiles placed(list, &manifest, dir / "src", root);
  placed.Add(0, 1);
  placed.Add(1, 1);
  placed.Add(2, 1, StoodAs(5));
  placed.Add(3, 1, StoodAs(4));
  placed.StatEach(SystemPlatform());
  placed.Sort();
  EXPECT_EQ(Walked(placed), (std::vector<std::string>{"given.txt=5", "kept.txt=3"}));
}

// Each file keeps the file system it stands on as a byte: the 256 first met are kept, and a
// file on any other is left out, never recorded on another's.
TEST(PlacedFilesTest, FilesOnFileSystemsPastTheByteAreLeftOut) {
  const std::size_t count = 300;
  AlignedList list;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("f" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i));
    list.push_back({"/src/" + names.back(), "/dst/" + names.back()});
  }
  const Manifest manifest = ListedAs(names);
  PlacedFiles placed(list, &manifest, "/src", "/dst", kPosixSyntax);
  for (std::size_t i = 0; i < count; ++i) {
    FileInfo info = StoodAs(i);
    info.device = 5000 + (i < 260 ? i : i % 3);  // the last ones stand on the first three again
    placed.Add(i, 1, info);
  }
  placed.Sort();
  PlacedFiles::Walk walk(placed);
  std::string path;
  PlacedFile file;
  std::vector<std::size_t> walked;
  while (walk.Next(&path, &file)) {
    const std::size_t i = std::stoul(path.substr(1));
    EXPECT_EQ(file.device, 5000 + (i < 260 ? i : i % 3)) << path;
    walked.push_back(i);
  }
  ASSERT_EQ(walked.size(), 256 + 40);
  EXPECT_EQ(walked[255], 255);
  EXPECT_EQ(walked[256], 260);
}

// Without a manifest there is nothing a record could vouch for: nothing is kept at all.
TEST(PlacedFilesTest, WithoutAManifestNothingIsKept) {
  const AlignedList list{{"/src/a", "/dst/a"}};
  PlacedFiles files(list, nullptr, "/src", "/dst", kPosixSyntax);
  files.Add(0, 1);
  files.Add(0, 1, StoodAs(1));
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace corvata

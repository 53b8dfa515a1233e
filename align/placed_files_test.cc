#include "align/placed_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/parallel_for.h"
#include "fs/path_text.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

FileHash HashOf(std::size_t seed) {
  FileHash hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(seed + i);
  return hash;
}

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
// writes, and the walk orders them so: with Windows's '\', "a\b" sorts after "aB" in the list's
// own text, but "a/b" before it in the record. A file the manifest does not list, and one that
// does not lie below the target, are left out.
TEST(PlacedFilesTest, AWalkGivesTheRecordsOrderOfEitherSyntax) {
  const struct {
    const char* what;
    const PathSyntax& syntax;
    std::string root;
    std::vector<std::string> below;  // in the list's order; "!" marks one the manifest lacks
    std::vector<std::string> expected;
  } cases[] = {
      {"posix",
       kPosixSyntax,
       "/dst",
       {"aB", "a/b", "a-b", "!a/c", "b"},
       {"a-b=2", "a/b=1", "aB=0", "b=4"}},
      {"windows",
       kWindowsSyntax,
       "C:\\dst",
       {"aB", "a\\b", "a-b", "!a\\c", "b/c\\d"},
       {"a-b=2", "a/b=1", "aB=0", "b/c/d=4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlignedList list;
    std::vector<bool> listed;
    for (const std::string& path : c.below) {
      const bool unlisted = path[0] == '!';
      listed.push_back(!unlisted);
      const std::string below = unlisted ? path.substr(1) : path;
      list.push_back({"/src/" + below, JoinPath(c.root, below, c.syntax)});
    }
    list.push_back({"/src/outside", c.syntax.drives ? "D:\\elsewhere\\x" : "/elsewhere/x"});
    listed.push_back(true);
    PlacedFiles files(
        list, c.root,
        [&](std::size_t i) { return listed[i] ? std::optional(HashOf(i)) : std::nullopt; },
        c.syntax);
    for (std::size_t i = 0; i < list.size(); ++i) files.Add(i, 9, StoodAs(i));
    files.Sort();
    EXPECT_EQ(Walked(files), c.expected);
  }
}

// A list larger than one sorted run, added in reverse: the runs are merged into one order, and of
// a path added twice, in two runs, the later one stands. Each walk gives all of it again.
TEST(PlacedFilesTest, RunsSortedApartWalkAsOneAndTheLaterOfAPathStands) {
  const std::size_t count = kFilesABatch + kFilesABatch / 2;
  AlignedList list;
  auto name = [](std::size_t i) {
    std::string digits = std::to_string(i);
    return "d/" + std::string(6 - digits.size(), '0') + digits;
  };
  for (std::size_t i = count; i-- > 0;) list.push_back({"/src/" + name(i), "/dst/" + name(i)});
  list.push_back({"/src/" + name(5), "/dst/" + name(5)});  // placed again, in the last run
  PlacedFiles files(
      list, "/dst", [](std::size_t i) { return std::optional(HashOf(i)); }, kPosixSyntax);
  for (std::size_t i = 0; i < list.size(); ++i)
    files.Add(i, static_cast<std::uint32_t>(i), StoodAs(i));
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
      EXPECT_EQ(file.hash, HashOf(index)) << path;
      EXPECT_EQ(file.size, StoodAs(index).size);
      EXPECT_EQ(file.device, StoodAs(index).device);
      EXPECT_EQ(file.inode, StoodAs(index).inode);
      EXPECT_EQ(file.changedNs, StoodAs(index).changedNs);
    }
    EXPECT_EQ(walked, count);
  }
}

// Files added to be stat'ed stand as a Stat finds them now; one that is missing, or is no
// regular file, is dropped; one added with how it stood is not stat'ed again.
TEST(PlacedFilesTest, EachIsStatedOnceAndOneThatCannotBeIsDropped) {
  TempDir dir;
  const std::string root = dir / "dst";
  WriteFile(JoinPath(root, "a.txt"), "abc");
  WriteFile(JoinPath(root, "c.txt"), "c");
  std::filesystem::create_directories(JoinPath(root, "dir.txt"));
  AlignedList list;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "dir.txt", "given.txt"}) {
    list.push_back({dir / "src" + "/" + name, JoinPath(root, name)});
  }
  PlacedFiles files(list, root, [](std::size_t i) { return std::optional(HashOf(i)); });
  for (std::size_t i = 0; i < 4; ++i) files.Add(i, 1);
  files.Add(4, 1, StoodAs(77));  // no such file: it is not asked of the disk
  files.StatEach(SystemPlatform());
  files.Sort();
  EXPECT_EQ(Walked(files), (std::vector<std::string>{"a.txt=3", "c.txt=1", "given.txt=77"}));
  FileInfo info;
  ASSERT_EQ(SystemPlatform().Stat(JoinPath(root, "a.txt"), false, &info), 0);
  PlacedFiles::Walk walk(files);
  std::string path;
  PlacedFile file;
  ASSERT_TRUE(walk.Next(&path, &file));
  EXPECT_EQ(file, [&] {
    PlacedFile expected = PlacedFile::StandingAs(info);
    expected.hash = HashOf(0);
    expected.crc = 1;
    return expected;
  }());
}

// Without a manifest there is nothing a record could vouch for: nothing is kept at all.
TEST(PlacedFilesTest, WithoutAManifestNothingIsKept) {
  const AlignedList list{{"/src/a", "/dst/a"}};
  PlacedFiles files(list, "/dst", ListedHashes(nullptr, "/src", list), kPosixSyntax);
  files.Add(0, 1);
  files.Add(0, 1, StoodAs(1));
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace corvata

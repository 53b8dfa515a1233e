// The power-loss double: what it keeps and what it forgets when the power goes, and how the cut
// stops a run from writing on.
#include "testing/power_loss_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// A file written through the platform, whole, and left open for the case to go on with.
Handle Written(Platform& platform, Handle file, const std::string& contents) {
  EXPECT_EQ(platform.Write(file, contents.data(), contents.size()), 0);
  return file;
}

Handle OpenNew(Platform& platform, const std::string& path) {
  Handle file = kNoHandle;
  EXPECT_EQ(platform.OpenForWriting(path, &file), 0);
  return file;
}

// Each regular file below dir with its contents; the program's temporary names, which are new
// each time, read as "<tmp>".
std::map<std::string, std::string> FilesAfter(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& file : testing::FilesBelow(dir)) {
    const std::size_t cut = file.rfind('/');
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    const std::string key = name.rfind(".corvata-", 0) == 0
                                ? file.substr(0, cut == std::string::npos ? 0 : cut + 1) + "<tmp>"
                                : file;
    files[key] = ReadFile(dir + "/" + file);
  }
  return files;
}

class PowerLossPlatformTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  const std::string root = tmp / "root";
  const std::string scratch = tmp / "scratch";
};

TEST_F(PowerLossPlatformTest, ForgetsWhatWasNotMadeDurableAndKeepsWhatWas) {
  using Files = std::map<std::string, std::string>;
  static const struct {
    const char* name;
    // Done through the double on root, which holds "a" ("old") and "sub/b" ("bee") as durable.
    std::function<void(Platform&, const std::string&)> act;
    Files after;
  } cases[] = {
      {"a write over a file, not synced, is lost",
       [](Platform& p, const std::string& r) {
         EXPECT_EQ(p.Close(Written(p, OpenNew(p, r + "/a"), "new")), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"a write over a file, synced, is kept",
       [](Platform& p, const std::string& r) {
         Handle file = Written(p, OpenNew(p, r + "/a"), "new");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
       },
       {{"a", "new"}, {"sub/b", "bee"}}},
      {"a sync of the file system keeps every file's data and every directory's entries",
       [](Platform& p, const std::string& r) {
         EXPECT_EQ(p.Close(Written(p, OpenNew(p, r + "/a"), "new")), 0);
         Handle file = Written(p, OpenNew(p, r + "/sub/c"), "sea");
         EXPECT_EQ(p.SyncFileSystem(file), 0);
         EXPECT_EQ(p.Close(file), 0);
       },
       {{"a", "new"}, {"sub/b", "bee"}, {"sub/c", "sea"}}},
      {"a write after the sync is lost, the synced part kept",
       [](Platform& p, const std::string& r) {
         Handle file = Written(p, OpenNew(p, r + "/a"), "new");
         EXPECT_EQ(p.SyncData(file), 0);
         Written(p, file, ", and more");
         EXPECT_EQ(p.Close(file), 0);
       },
       {{"a", "new"}, {"sub/b", "bee"}}},
      {"a new file, synced, without its directory's sync, is gone",
       [](Platform& p, const std::string& r) {
         Handle file = Written(p, OpenNew(p, r + "/sub/c"), "sea");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"a new file in a synced directory, its data not synced, is empty",
       [](Platform& p, const std::string& r) {
         EXPECT_EQ(p.Close(Written(p, OpenNew(p, r + "/sub/c"), "sea")), 0);
         EXPECT_EQ(p.SyncDirectory(r + "/sub"), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}, {"sub/c", ""}}},
      {"a temporary file renamed over a file without the directory's sync is undone",
       [](Platform& p, const std::string& r) {
         Handle file = kNoHandle;
         std::string temporary;
         ASSERT_EQ(p.CreateTemporaryFile(r + "/", &file, &temporary), 0);
         Written(p, file, "new");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.Rename(temporary, r + "/a"), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"the same rename with the directory's sync is kept",
       [](Platform& p, const std::string& r) {
         Handle file = kNoHandle;
         std::string temporary;
         ASSERT_EQ(p.CreateTemporaryFile(r + "/", &file, &temporary), 0);
         Written(p, file, "new");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.Rename(temporary, r + "/a"), 0);
         EXPECT_EQ(p.SyncDirectory(r), 0);
       },
       {{"a", "new"}, {"sub/b", "bee"}}},
      {"a rename into another directory, only the target's synced, leaves both names",
       [](Platform& p, const std::string& r) {
         EXPECT_EQ(p.Rename(r + "/sub/b", r + "/b"), 0);
         EXPECT_EQ(p.SyncDirectory(r), 0);
       },
       {{"a", "old"}, {"b", "bee"}, {"sub/b", "bee"}}},
      {"a nameless file named and renamed, synced, is kept",
       [](Platform& p, const std::string& r) {
         Handle file = kNoHandle;
         ASSERT_EQ(p.CreateNamelessFile(r + "/", &file), 0);
         Written(p, file, "new");
         EXPECT_EQ(p.SyncData(file), 0);
         std::string named;
         EXPECT_EQ(p.NameNamelessFile(file, r + "/", &named), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.Rename(named, r + "/a"), 0);
         EXPECT_EQ(p.SyncDirectory(r), 0);
       },
       {{"a", "new"}, {"sub/b", "bee"}}},
      {"a nameless file named and renamed without its data's sync is there, empty",
       [](Platform& p, const std::string& r) {
         Handle file = kNoHandle;
         ASSERT_EQ(p.CreateNamelessFile(r + "/", &file), 0);
         Written(p, file, "new");
         std::string named;
         EXPECT_EQ(p.NameNamelessFile(file, r + "/", &named), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.Rename(named, r + "/a"), 0);
         EXPECT_EQ(p.SyncDirectory(r), 0);
       },
       {{"a", ""}, {"sub/b", "bee"}}},
      {"a nameless file named, its directory not synced, leaves nothing",
       [](Platform& p, const std::string& r) {
         Handle file = kNoHandle;
         ASSERT_EQ(p.CreateNamelessFile(r + "/sub", &file), 0);
         Written(p, file, "new");
         EXPECT_EQ(p.SyncData(file), 0);
         std::string named;
         EXPECT_EQ(p.NameNamelessFile(file, r + "/sub", &named), 0);
         EXPECT_EQ(p.Close(file), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"a removal without the directory's sync is undone",
       [](Platform& p, const std::string& r) { EXPECT_EQ(p.RemoveFile(r + "/sub/b"), 0); },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"a removal with it is kept",
       [](Platform& p, const std::string& r) {
         EXPECT_EQ(p.RemoveFile(r + "/sub/b"), 0);
         EXPECT_EQ(p.SyncDirectory(r + "/sub"), 0);
       },
       {{"a", "old"}}},
      {"a directory made without its parent's sync is gone with what it holds",
       [](Platform& p, const std::string& r) {
         std::string link;
         EXPECT_EQ(p.ReachDirectoryBeneath(r, "new/deep", true, &link, nullptr), 0);
         Handle file = Written(p, OpenNew(p, r + "/new/deep/f"), "eff");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.SyncDirectory(r + "/new/deep"), 0);
         EXPECT_EQ(p.SyncDirectory(r + "/new"), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"a directory made in a directory made, the one between not synced, is gone",
       [](Platform& p, const std::string& r) {
         std::string link;
         EXPECT_EQ(p.ReachDirectoryBeneath(r, "new/deep", true, &link, nullptr), 0);
         Handle file = Written(p, OpenNew(p, r + "/new/deep/f"), "eff");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.SyncDirectory(r + "/new/deep"), 0);
         EXPECT_EQ(p.SyncDirectory(r), 0);
       },
       {{"a", "old"}, {"sub/b", "bee"}}},
      {"a directory made and synced all the way up is kept",
       [](Platform& p, const std::string& r) {
         EXPECT_EQ(p.MakeDirectory(r + "/new"), 0);
         Handle file = Written(p, OpenNew(p, r + "/new/f"), "eff");
         EXPECT_EQ(p.SyncData(file), 0);
         EXPECT_EQ(p.Close(file), 0);
         EXPECT_EQ(p.SyncDirectory(r + "/new"), 0);
         EXPECT_EQ(p.SyncDirectory(r), 0);
       },
       {{"a", "old"}, {"new/f", "eff"}, {"sub/b", "bee"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RemoveTree(root);
    WriteFile(root + "/a", "old");
    WriteFile(root + "/sub/b", "bee");
    PowerLossPlatform platform(SystemPlatform(), root, scratch);
    c.act(platform, root);
    std::string why;
    EXPECT_TRUE(platform.DropUnsyncedState(&why)) << why;
    EXPECT_EQ(FilesAfter(root), c.after);
    EXPECT_EQ(testing::FilesBelow(scratch), std::vector<std::string>{});
  }
}

TEST_F(PowerLossPlatformTest, FromTheCutOnEveryCallFailsAndChangesNothing) {
  WriteFile(root + "/a", "old");
  PowerLossPlatform platform(SystemPlatform(), root, scratch);
  Handle file = OpenNew(platform, root + "/a");
  platform.CutPowerAt(3);
  // Call 2 goes through; call 3, the sync, is the first to fail.
  EXPECT_EQ(platform.Write(file, "new", 3), 0);
  EXPECT_FALSE(platform.powerLost());
  const ErrorCode lost = SystemPlatform().errors().ioError;
  EXPECT_EQ(platform.SyncData(file), lost);
  EXPECT_TRUE(platform.powerLost());
  EXPECT_EQ(platform.Write(file, "more", 4), lost);
  EXPECT_EQ(platform.Rename(root + "/a", root + "/b"), lost);
  FileInfo info;
  EXPECT_EQ(platform.Stat(root + "/a", false, &info), lost);
  EXPECT_EQ(platform.Close(file), lost);
  EXPECT_EQ(platform.calls(), 7);
  EXPECT_EQ(ReadFile(root + "/a"), "new") << "the cut call wrote";
  EXPECT_TRUE(platform.DropUnsyncedState());
  EXPECT_EQ(ReadFile(root + "/a"), "old");
  EXPECT_FALSE(testing::PathExists(root + "/b"));
  // The power is back: calls go through again, and what was there counts as durable.
  EXPECT_FALSE(platform.powerLost());
  EXPECT_EQ(platform.Stat(root + "/a", false, &info), 0);
}

TEST_F(PowerLossPlatformTest, LeavesWhatLiesOutsideItsRootAlone) {
  WriteFile(root + "/a", "old");
  const std::string outside = tmp / "outside";
  PowerLossPlatform platform(SystemPlatform(), root, scratch);
  EXPECT_EQ(platform.Close(Written(platform, OpenNew(platform, outside), "kept")), 0);
  EXPECT_TRUE(platform.DropUnsyncedState());
  EXPECT_EQ(ReadFile(outside), "kept");
  EXPECT_EQ(ReadFile(root + "/a"), "old");
}

}  // namespace
}  // namespace corvata

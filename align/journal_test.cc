#include "align/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprint/crc32.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class KeptLog : public Log {
 public:
  bool isOpen() const override { return true; }
  std::string text;

 protected:
  void WriteLine(std::string_view line) override { (text += line) += '\n'; }
};

// A staged name as a run on this machine makes it.
std::string StagedName(const char* random = "0123456789abcdef") {
  return ".corvata-" + HostNamePart(SystemPlatform().HostName()) + "-4242-" + random + ".tmp";
}

JournalEntry EntryFor(const std::string& staged, const std::string& final,
                      const std::string& content, bool hashed) {
  JournalEntry entry;
  entry.staged = staged;
  entry.final = final;
  entry.size = content.size();
  entry.crc = Crc32(0, content.data(), content.size());
  if (hashed) entry.hash = HashBytes(content);
  return entry;
}

TEST(JournalTest, EntriesSurviveTheRoundTripAndAForeignTextIsNoJournal) {
  std::vector<JournalEntry> entries = {
      EntryFor("sub dir/" + StagedName(), "sub dir/a\tb.txt", "new a", true),
      EntryFor(StagedName("fedcba9876543210"), "line\nfeed\\back.bin", "", false),
  };
  const std::string text = FormatJournal(entries);
  std::vector<JournalEntry> read;
  ASSERT_TRUE(ParseJournal(text, &read));
  EXPECT_EQ(read, entries);
  // A line that cannot be read is left out; the others stay.
  ASSERT_TRUE(ParseJournal(text + "zz\t1\t-\tx\ty\n00000000\tnan\t-\tx\ty\n", &read));
  EXPECT_EQ(read, entries);
  EXPECT_FALSE(ParseJournal("not a journal\n" + text.substr(text.find('\n') + 1), &read));
  EXPECT_TRUE(read.empty());
}

TEST(JournalTest, HostileEntriesAreRefusedAndWhatTheyNameIsLeftAlone) {
  TempDir dir;
  const std::string target = dir / "t";
  const std::string elsewhere = dir / "elsewhere";
  fs::create_directories(target + "/sub");
  fs::create_directories(elsewhere);
  WriteFile(elsewhere + "/" + StagedName(), "new");
  WriteFile(target + "/sub/" + StagedName(), "new");
  // Where the system makes no symbolic link (as under Wine), the cases of links test nothing.
  std::error_code noLink;
  fs::create_symlink(elsewhere, target + "/link", noLink);
  WriteFile(target + "/" + StagedName("1111111111111111"), "not what the journal says");
  WriteFile(target + "/plain.txt", "new");
  if (!noLink) {
    fs::create_symlink(elsewhere + "/" + StagedName(),
                       target + "/" + StagedName("2222222222222222"));
  }
  WriteFile(target + "/keep.txt", "old");
  static const struct {
    const char* what;
    std::string staged;
    std::string final;
    std::string content;
  } cases[] = {
      {"another directory", "sub/" + StagedName(), "keep.txt", "new"},
      {"above the target", "../elsewhere/" + StagedName(), "../elsewhere/keep.txt", "new"},
      {"an absolute path", elsewhere.substr(1) + "/" + StagedName(), "/tmp/x", "new"},
      {"through a link", "link/" + StagedName(), "link/keep.txt", "new"},
      {"a link staged", StagedName("2222222222222222"), "keep.txt", "new"},
      {"not the temporary form", "plain.txt", "keep.txt", "new"},
      {"the wrong content", StagedName("1111111111111111"), "keep.txt", "new"},
      {"the journal's own name", StagedName("1111111111111111"), kJournalFileName, "new"},
  };
  const std::map<std::string, std::string> elsewhereBefore = testing::Snapshot(elsewhere);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (noLink && std::string(c.what).find("link") != std::string::npos) continue;
    KeptLog log;
    const JournalResult result = PlaceJournalEntries(
        SystemPlatform(), log, target, {EntryFor(c.staged, c.final, c.content, true)}, true);
    EXPECT_EQ(result.placed, 0u);
    EXPECT_EQ(result.refused, 1u);
    EXPECT_NE(log.text.find("refused"), std::string::npos) << log.text;
    EXPECT_EQ(ReadFile(target + "/keep.txt"), "old");
    EXPECT_EQ(testing::Snapshot(elsewhere), elsewhereBefore);
    EXPECT_TRUE(fs::exists(target + "/sub/" + StagedName()));
    EXPECT_TRUE(fs::exists(target + "/plain.txt"));
  }
  // The entries that named a staged file of the target's own had it removed; the rest stands.
  EXPECT_FALSE(fs::exists(target + "/" + StagedName("1111111111111111")));
  EXPECT_FALSE(fs::is_symlink(target + "/" + StagedName("2222222222222222")));
  EXPECT_EQ(ReadFile(elsewhere + "/" + StagedName()), "new");
}

TEST(JournalTest, AJournalLeftBetweenRenamesIsFinishedAndRemoved) {
  TempDir dir;
  const std::string target = dir / "t";
  fs::create_directories(target + "/sub");
  WriteFile(target + "/a.txt", "old a");
  WriteFile(target + "/sub/b.txt", "old b");
  WriteFile(target + "/c.txt", "old c");
  // a.txt was renamed before the cut; b and c were not, and c's staged file was damaged since.
  WriteFile(target + "/a.txt", "new a");
  WriteFile(target + "/sub/" + StagedName(), "new b");
  WriteFile(target + "/" + StagedName("3333333333333333"), "new c, damaged");
  const std::vector<JournalEntry> entries = {
      EntryFor(StagedName("4444444444444444"), "a.txt", "new a", false),
      EntryFor("sub/" + StagedName(), "sub/b.txt", "new b", true),
      EntryFor(StagedName("3333333333333333"), "c.txt", "new c", false),
  };
  FaultInjectingPlatform counting(SystemPlatform());
  ASSERT_EQ(WriteJournal(counting, target, entries), 0);
  EXPECT_GE(counting.Count(CallKind::kSync), 2);  // the journal's data, then its directory
  EXPECT_TRUE(fs::exists(target + "/" + kJournalFileName));
  KeptLog log;
  bool found = false;
  const JournalResult result = FinishJournal(SystemPlatform(), log, target, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(result.placed, 1u);
  EXPECT_EQ(result.refused, 1u);
  EXPECT_EQ(ReadFile(target + "/a.txt"), "new a");
  EXPECT_EQ(ReadFile(target + "/sub/b.txt"), "new b");
  EXPECT_EQ(ReadFile(target + "/c.txt"), "old c");
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"a.txt", "c.txt", "sub/b.txt"}));
  // Once finished, there is nothing left to finish.
  FinishJournal(SystemPlatform(), log, target, &found);
  EXPECT_FALSE(found);
  // A journal that is not one is removed, and nothing else touched.
  WriteFile(target + "/" + kJournalFileName, "rm -rf /\n");
  FinishJournal(SystemPlatform(), log, target, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"a.txt", "c.txt", "sub/b.txt"}));
}

// A journal of 12 directories of 60 files each, then a top file; every 50th staged file damaged
// and the files of d7 never staged, its directory gone. Placed through platform with verify, on
// as many threads as it says it has: the names renamed to in order, the log, the result.
struct ManyDirectories {
  std::vector<std::string> renamed;
  std::string log;
  JournalResult result;
  std::vector<std::string> files;
};

ManyDirectories PlaceManyDirectories(const std::string& target, unsigned processors) {
  std::vector<JournalEntry> entries;
  for (int d = 0; d < 12; ++d) {
    if (d != 7) fs::create_directories(target + "/d" + std::to_string(d));
    for (int f = 0; f < 60; ++f) {
      char random[17];
      std::snprintf(random, sizeof random, "%016x", d * 100 + f);
      const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f);
      const std::string content = "new " + name;
      const std::string staged = "d" + std::to_string(d) + "/" + StagedName(random);
      entries.push_back(EntryFor(staged, name, content, f % 2 == 0));
      if (d == 7) continue;
      WriteFile(target + "/" + staged, entries.size() % 50 == 0 ? "damaged" : content);
    }
  }
  entries.push_back(EntryFor(StagedName("ffffffffffffffff"), "fgprint.txt", "42", false));
  WriteFile(target + "/" + StagedName("ffffffffffffffff"), "42");
  SpecialPlatform platform;
  platform.processors = processors;
  ManyDirectories placed;
  std::mutex mutex;
  platform.Before("Rename", [&](const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    placed.renamed.push_back(path);
  });
  KeptLog log;
  placed.result = PlaceJournalEntries(platform, log, target, entries, true);
  // Said of the target by a name of its own, so that two targets' logs compare.
  placed.log = log.text;
  for (std::size_t at; (at = placed.log.find(target)) != std::string::npos;) {
    placed.log.replace(at, target.size(), "T");
  }
  placed.files = FilesBelow(target);
  return placed;
}

// Many directories are placed on threads, a directory to a thread at a time: what is logged and
// reported still comes in the journal's order, the same as on one thread, and the last entry (the
// source's fingerprint file) is put in place after every other.
TEST(JournalTest, ManyDirectoriesPlacedOnThreadsKeepTheJournalsOrder) {
  TempDir dir;
  const ManyDirectories alone = PlaceManyDirectories(dir / "alone", 1);
  const ManyDirectories threaded = PlaceManyDirectories(dir / "threaded", 8);
  EXPECT_EQ(threaded.log, alone.log);
  EXPECT_EQ(threaded.result.placedEach, alone.result.placedEach);
  EXPECT_EQ(threaded.result.errors, alone.result.errors);
  EXPECT_EQ(threaded.files, alone.files);
  for (const ManyDirectories* placed : {&alone, &threaded}) {
    const JournalResult& result = placed->result;
    ASSERT_EQ(result.placedEach.size(), 12u * 60u + 1u);
    EXPECT_EQ(result.placed, 11u * 60u - 13u + 1u);  // 13 of the staged files are damaged
    EXPECT_EQ(result.refused, 60u + 13u);
    EXPECT_EQ(result.unreached, 60u);
    ASSERT_FALSE(placed->renamed.empty());
    EXPECT_EQ(fs::path(placed->renamed.back()).filename(), "fgprint.txt");
    EXPECT_EQ(placed->renamed.size(), result.placed);
  }
  // The damaged ones are named in the order the journal lists them.
  std::vector<std::string> named;
  std::istringstream lines(threaded.log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("its content is not") != std::string::npos) {
      named.push_back(line.substr(0, line.find(" refused")));
    }
  }
  ASSERT_EQ(named.size(), 13u);
  EXPECT_TRUE(
      std::is_sorted(named.begin(), named.end(), [](const std::string& a, const std::string& b) {
        auto number = [](const std::string& s) {
          // "...dN<separator>fM", in either syntax.
          const std::size_t f = s.find_last_of("/\\") + 2;
          const std::size_t d = s.find_last_of("/\\", f - 3) + 2;
          return std::stoi(s.substr(d)) * 100 + std::stoi(s.substr(f));
        };
        return number(a) < number(b);
      }));
}

// A journal longer than a batch is placed a batch at a time: a directory whose entries go on
// past a batch's end is reached again, each entry's outcome and error keep their place in the
// journal's order across the batches, and the last entry is still placed after every other.
TEST(JournalTest, AJournalOfSeveralBatchesKeepsEachEntrysPlace) {
  TempDir dir;
  const std::string target = dir / "t";
  // 3,000 entries each: d1's cross the first batch's end (4,096), d3's the second's; d2 is missing.
  const int counts[] = {3000, 3000, 100, 3000};
  const std::set<std::size_t> notStaged = {0, 4095, 4096, 4500, 8191, 8192};
  std::vector<JournalEntry> entries;
  for (int d = 0; d < 4; ++d) {
    const std::string levels = "d" + std::to_string(d);
    if (d != 2) fs::create_directories(target + "/" + levels);
    for (int f = 0; f < counts[d]; ++f) {
      char random[17];
      std::snprintf(random, sizeof random, "%016x", d * 10000 + f);
      const std::string name = levels + "/f" + std::to_string(f);
      entries.push_back(EntryFor(levels + "/" + StagedName(random), name, name, false));
      if (d != 2 && notStaged.count(entries.size() - 1) == 0) {
        WriteFile(target + "/" + entries.back().staged, name);
      }
    }
  }
  entries.push_back(EntryFor(StagedName("ffffffffffffffff"), "fgprint.txt", "42", false));
  WriteFile(target + "/" + entries.back().staged, "42");
  SpecialPlatform platform;
  platform.processors = 8;
  std::vector<std::string> renamed;
  std::mutex mutex;
  platform.Before("Rename", [&](const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    renamed.push_back(path);
  });
  KeptLog log;
  const JournalResult result = PlaceJournalEntries(platform, log, target, entries, false);

  ASSERT_EQ(result.placedEach.size(), entries.size());
  EXPECT_EQ(result.unreached, 100u);
  EXPECT_EQ(result.failed, notStaged.size());
  EXPECT_EQ(result.placed, entries.size() - 100 - notStaged.size());
  EXPECT_EQ(result.errors.size(), 100 + notStaged.size());
  std::vector<std::string> failedNamed;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const bool missingDirectory = entries[e].final.starts_with("d2/");
    const bool failed = notStaged.count(e) != 0;
    EXPECT_EQ(result.placedEach[e], !missingDirectory && !failed) << e;
    EXPECT_EQ(result.ErrorOf(e) != 0, missingDirectory || failed) << e;
    if (failed) {
      EXPECT_EQ(result.ErrorOf(e), platform.errors().notFound) << e;
      failedNamed.push_back(entries[e].final);
    }
    if (result.placedEach[e] && e + 1 < entries.size()) {
      EXPECT_EQ(ReadFile(target + "/" + entries[e].final), entries[e].final) << e;
    }
  }
  ASSERT_FALSE(renamed.empty());
  EXPECT_EQ(fs::path(renamed.back()).filename(), "fgprint.txt");
  EXPECT_EQ(ReadFile(target + "/fgprint.txt"), "42");
  // The renames that failed are logged in the journal's order.
  std::vector<std::string> logged;
  std::istringstream lines(log.text);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string& name : failedNamed) {
      if (line.find(fs::path(target + "/" + name).make_preferred().string() + " ") !=
              std::string::npos &&
          line.find("refused") == std::string::npos) {
        logged.push_back(name);
      }
    }
  }
  EXPECT_EQ(logged, failedNamed);
}

TEST(JournalTest, AJournalThatCannotBeMadeDurableIsNotLeft) {
  TempDir dir;
  fs::create_directories(dir / "t");
  for (CallKind kind : {CallKind::kWrite, CallKind::kSync, CallKind::kRename}) {
    SCOPED_TRACE(kCallKindNames[static_cast<std::size_t>(kind)]);
    FaultInjectingPlatform failing(SystemPlatform());
    failing.FailNth(kind, 1, SystemPlatform().errors().noSpace);
    EXPECT_EQ(WriteJournal(failing, dir / "t", {EntryFor(StagedName(), "a", "a", false)}),
              SystemPlatform().errors().noSpace);
    EXPECT_TRUE(FilesBelow(dir / "t").empty());
    EXPECT_TRUE(fs::is_empty(dir / "t"));
  }
}

}  // namespace
}  // namespace corvata

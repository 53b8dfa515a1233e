#include "align/pair_outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "align/log_file.h"
#include "fs/path_name.h"
#include "fs/path_text.h"
#include "tests/recording_progress.h"

namespace corvata {
namespace {

// What Earlier must say, by comparing index's folded target with every earlier pair asked of.
std::optional<std::size_t> EarlierByEveryPair(const AlignedList& list,
                                              const std::vector<std::string>& folded,
                                              const std::vector<bool>& asked, std::size_t index) {
  for (std::size_t j = 0; j < index; ++j) {
    if (!asked[j] || folded[j] != folded[index]) continue;
    if (list.TargetAt(j) == list.TargetAt(index)) return std::nullopt;
    return j;
  }
  return std::nullopt;
}

// Twins in one directory, in directories whose names differ in case, three of one name, a twin
// thousands of pairs after the first, a target listed twice, and twins of a pair never asked of
// (a pair through a link is not): each found as a comparison with every earlier pair finds it.
TEST(CaseTwinsTest, FindsTheFirstEarlierTwinAskedOfAcrossDirectories) {
  std::vector<std::string> belows;
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 250; ++f) {
      belows.push_back(JoinPath("d" + std::to_string(d), "f" + std::to_string(f)));
    }
  }
  // By where each ends up, in that order; d0/f3 is at 3, d1/f7 at 260, d39/f1 after 9500.
  const std::vector<std::pair<std::size_t, std::string>> inserted = {
      {5, JoinPath("d0", "F3")},     {6, JoinPath("d0", "f3")},    {7, JoinPath("D0", "f3")},
      {300, JoinPath("AB", "x")},    {301, JoinPath("Ab", "x")},   {4096, JoinPath("d2", "F2")},
      {4097, JoinPath("d2", "f2")},  {7000, JoinPath("aB", "X")},  {7001, JoinPath("ab", "X")},
      {9000, JoinPath("D1", "F7")},  {9500, JoinPath("d39", "f1")},
  };
  for (const auto& [at, below] : inserted) belows.insert(belows.begin() + at, below);
  AlignedList list;
  for (const std::string& below : belows) {
    list.push_back({JoinPath("src", below), JoinPath("dst", below)});
  }
  // Pairs never asked of: one of a set of twins, and one twin of a pair asked.
  const std::set<std::size_t> skipped = {300, 4096};
  std::vector<std::string> folded;
  for (const AlignedPair& pair : list) folded.push_back(LowerCaseAscii(pair.targetPath));
  CaseTwins twins;
  std::vector<bool> asked(list.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (skipped.count(i) != 0) continue;
    asked[i] = true;
    const std::optional<std::size_t> expected = EarlierByEveryPair(list, folded, asked, i);
    EXPECT_EQ(twins.Earlier(list, i), expected) << list.TargetAt(i);
    if (expected) found.emplace_back(i, *expected);
  }
  // d0/F3 and D0/f3 twins of d0/f3 (not d0/f3 listed again, nor d39/f1); D1/F7 of d1/f7; of
  // AB/x, never asked, its twins are those of Ab/x; d2/F2, never asked, has none.
  const std::vector<std::pair<std::size_t, std::size_t>> twinsOf = {
      {5, 3}, {7, 3}, {7000, 301}, {7001, 301}, {9000, 260}};
  EXPECT_EQ(found, twinsOf);
}

TEST(CaseTwinsTest, AListWithoutTwinsHasNone) {
  AlignedList list;
  for (const char* name : {"a", "b", "A0", "a1", "b/a", "a/b"}) {
    list.push_back({JoinPath("s", name), JoinPath("t", name)});
  }
  CaseTwins twins;
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(twins.Earlier(list, i), std::nullopt);
}

// A source whose files have the sizes given, and no others.
class SizedSource : public SourceTree {
 public:
  explicit SizedSource(std::map<std::string, std::uint64_t> sizes) : sizes_(std::move(sizes)) {}
  const std::string& Root() const override { return root_; }
  std::vector<ListingFailure> List(PathList&, Links, const std::string&,
                                   std::vector<std::string>&) override {
    return {};
  }
  std::uint64_t SizeOf(const std::string& path) override {
    const auto found = sizes_.find(path);
    return found != sizes_.end() ? found->second : 0;
  }
  bool Exists(const std::string& path) override { return sizes_.contains(path); }
  Platform& Files() override { return SystemPlatform(); }
  bool WentAway() override { return false; }

 private:
  const std::string root_ = "/src";
  std::map<std::string, std::uint64_t> sizes_;
};

// Each pair's size is told the progress as its source had it when the outcomes were made,
// whatever its outcome, sizes of 4 GiB and more too, and the total is their sum; a source that
// cannot be looked at counts as empty.
TEST(PairOutcomesTest, EachPairIsReportedAtItsSourcesSize) {
  const std::uint64_t large = 5ull << 30;
  const struct {
    const char* name;
    std::uint64_t size;
    const char* expected;  // the progress's call for the pair's outcome
  } pairs[] = {
      {"a", 7, "done 7 aligned"},
      {"b", UINT32_MAX - 1, "done 4294967294 failed"},
      {"c", UINT32_MAX, "done 4294967295 aligned"},
      {"d", large, "done 5368709120 failed"},
      {"e", large + 3, "done 5368709123 aligned"},
      {"missing", 0, "done 0 failed"},
  };
  std::map<std::string, std::uint64_t> sizes;
  AlignedList list;
  for (const auto& pair : pairs) {
    if (pair.size != 0) sizes["/src/" + std::string(pair.name)] = pair.size;
    list.push_back({"/src/" + std::string(pair.name), "/dst/" + std::string(pair.name)});
  }
  SizedSource source(sizes);
  LogFile log;
  testing::RecordingProgress progress(SystemPlatform());
  AlignmentSummary summary;
  PairOutcomes outcomes(SystemPlatform(), log, progress, source, list, &summary);
  outcomes.Aligned(0);
  outcomes.NotAligned(1, 13);
  outcomes.Staged(2);
  outcomes.CaseTwin(3);
  outcomes.Aligned(4, false);
  outcomes.ThroughLink(5, "/dst/link");
  std::vector<std::string> done;
  for (const std::string& call : progress.calls) {
    if (call.starts_with("done ") || call.starts_with("starting ")) done.push_back(call);
  }
  std::uint64_t total = 0;
  for (const auto& pair : pairs) total += pair.size;
  std::vector<std::string> expected{"starting 6 " + std::to_string(total)};
  for (const auto& pair : pairs) expected.push_back(pair.expected);
  EXPECT_EQ(done, expected);
  EXPECT_EQ(summary.selected, 6u);
  // A staged pair is counted once it is placed, not when it is staged.
  EXPECT_EQ(outcomes.aligned(), 2u);
  EXPECT_EQ(outcomes.notAligned(), 3u);
}

}  // namespace
}  // namespace corvata

// The built program on a POSIX system, as a script calling it sees it: the console front end
// prints the usage text.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::RunCorvata;
using testing::TempDir;

constexpr char kUsage[] =
    "Usare: corvata -source <sourcedir> -target <targetdir>\n"
    "Opzioni: -log  genera file di log\n"
    "Opzioni: -getfingerprint  genera il file fgprint.txt\n"
    "Opzioni: -checkfingerprint  verifica il file fgprint.txt\n"
    "Opzioni: -move  sposta i file\n"
    "Also: -changed -nomsg -trust <keyfile> -pause <ms> -splay <seconds> "
    "-dryrun (-dry-run, -n) -h -help --help --version\n";

// The built program: what a script calling it sees.
TEST(AlignmentAppTest, ProgramPrintsUsageOrNothingAndWritesNoLog) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"-h"}, kUsage},
      {{"-help", "-source", "x"}, kUsage},
      {{"-x", "-h"}, kUsage},
      {{}, ""},
      {{"-Help"}, ""},
      {{"-source", "a"}, ""},
      {{"-target", "b", "-log"}, ""},
      {{"-source", "a", "-log"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TempDir state;
    auto result = RunCorvata(c.arguments, {"XDG_STATE_HOME=" + state.path()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(testing::FilesBelow(state.path()).empty());
  }
}

}  // namespace
}  // namespace corvata

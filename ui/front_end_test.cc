#include "ui/front_end.h"

#include <gtest/gtest.h>

#include <string>

namespace corvata {
namespace {

// A long path in a box is cut in the middle to kBoxWordLimit characters; short words, blanks and
// line ends stay as they are.
TEST(BoxTextTest, LongWordsAreCutInTheMiddle) {
  const std::string dir(200, 'd');
  const std::string path = "/srv/" + dir + "/file.txt";  // 214 characters
  const std::string cut = BoxText("Cannot write " + path + ": error code 13 (Permission denied)");
  const std::string shownPath = cut.substr(13, cut.find(':') - 13);
  EXPECT_EQ(shownPath.size() + 1, kBoxWordLimit);  // the word ends with its colon
  EXPECT_EQ(shownPath.substr(0, 5), "/srv/");
  EXPECT_EQ(shownPath.substr(shownPath.size() - 9), "/file.txt");
  EXPECT_NE(shownPath.find("..."), std::string::npos);
  EXPECT_EQ(cut.substr(cut.find(':')), ": error code 13 (Permission denied)");

  static const char* const kUnchanged[] = {"", "Data corrupted!", "a\nb  c\td\n"};
  for (const char* text : kUnchanged) EXPECT_EQ(BoxText(text), text);
  const std::string exact(kBoxWordLimit, 'x');
  EXPECT_EQ(BoxText(exact + "\n" + exact), exact + "\n" + exact);
  EXPECT_EQ(BoxText(exact + "y").size(), kBoxWordLimit);
  // A character of several bytes is never cut apart.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";  // e acute, 200 bytes
  const std::string shown = BoxText(wide);
  EXPECT_LE(shown.size(), kBoxWordLimit);
  const std::size_t dots = shown.find("...");
  ASSERT_NE(dots, std::string::npos);
  EXPECT_EQ(dots % 2, 0u);
  EXPECT_EQ((shown.size() - dots - 3) % 2, 0u);
}

// A front end that shows boxes gets the cut text; one that prints gets the names whole.
class BoxRecorder : public FrontEnd {
 public:
  void ShowBox(const std::string& text, MessageIcon) override { shown = text; }
  void ShowDiagnostic(const std::string& text) override { shown = "diagnostic: " + text; }
  void PumpMessages() override {}
  bool StopRequested() override { return false; }
  bool PrintsMessages() const override { return prints; }
  bool prints = false;
  std::string shown;
};

TEST(BoxTextTest, OnlyABoxIsCut) {
  const std::string path = "/" + std::string(300, 'p');
  for (bool prints : {false, true}) {
    BoxRecorder frontEnd;
    frontEnd.prints = prints;
    frontEnd.ShowMessage(path, MessageIcon::kError);
    EXPECT_EQ(frontEnd.shown, prints ? path : BoxText(path));
  }
  // -nomsg: standard error, whole.
  BoxRecorder quiet;
  quiet.SetNoBoxes(true);
  quiet.ShowMessage(path + "\n", MessageIcon::kError);
  EXPECT_EQ(quiet.shown, "diagnostic: " + path);
}

}  // namespace
}  // namespace corvata

#include "base/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvata {
namespace {

TEST(PrintableTextTest, KeepsValidTextAndEscapesControlsAndInvalidBytes) {
  static const struct {
    const char* why;
    std::string text;
    std::string printable;
  } cases[] = {
      {"plain ASCII", "/s/a b.txt", "/s/a b.txt"},
      {"backslashes stay", "C:\\t\\x41.txt", "C:\\t\\x41.txt"},
      {"two-byte UTF-8", "gi\xc3\xa0", "gi\xc3\xa0"},
      {"three-byte UTF-8", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"no-break space, first past the C1 range", "\xc2\xa0", "\xc2\xa0"},
      {"line end", "a\nb", "a\\x0Ab"},
      {"carriage return", "a\rb", "a\\x0Db"},
      {"escape sequence", "\x1b[2J", "\\x1B[2J"},
      {"tab", "a\tb", "a\\x09b"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"C1 control CSI",
       "a\xc2\x9b"
       "2J",
       "a\\xC2\\x9B2J"},
      {"C1 control U+0080", "\xc2\x80", "\\xC2\\x80"},
      {"lone continuation byte", "a\x80z", "a\\x80z"},
      {"Latin-1 byte", "caf\xe9", "caf\\xE9"},
      {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"overlong three-byte", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"overlong four-byte", "\xf0\x80\x80\xaf", "\\xF0\\x80\\x80\\xAF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"lead byte F5", "\xf5\x80", "\\xF5\\x80"},
      {"cut sequence at the end", "a\xe2\x82", "a\\xE2\\x82"},
      {"cut sequence before ASCII", "\xe2\x82z", "\\xE2\\x82z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(PrintableText(c.text), c.printable);
    // Once escaped, nothing is left to escape.
    EXPECT_EQ(PrintableText(c.printable), c.printable);
  }
}

TEST(PrintableTextTest, PrintableLinesKeepsOnlyTheLineEnds) {
  EXPECT_EQ(PrintableLines("usage\nline \x1b[1m2\r\n"), "usage\nline \\x1B[1m2\\x0D\n");
  EXPECT_EQ(PrintableText("usage\nline 2\n"), "usage\\x0Aline 2\\x0A");
}

}  // namespace
}  // namespace corvata

// The one escaping of a field of the program's own files: what each kind of field keeps, that
// every text survives its escape, and what reading takes and refuses.
#include "base/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvata {
namespace {

// A manifest's or a journal's path: printable UTF-8 and blanks stay.
TEST(EscapedTextTest, APrintableUtf8FieldEscapesWhatIsNotPrintableUtf8) {
  static const struct {
    std::string path;
    std::string escaped;
  } cases[] = {
      {"a/b c.txt", "a/b c.txt"},
      {"new\nline", "new\\nline"},
      {"back\\slash", "back\\\\slash"},
      {"tab\tcr\r", "tab\\x09cr\\x0d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", "caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80"},
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},    // not UTF-8
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // '/' in two bytes
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"c1 \xc2\x85", "c1 \\xc2\\x85"},  // U+0085, a line end to some readers
      {"x\\n", "x\\\\n"},                // a real backslash and n stay two characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(EscapeText(c.path, KeptBytes::kPrintableUtf8), c.escaped);
    EXPECT_EQ(UnescapeText(c.escaped), c.path);
    EXPECT_EQ(EscapeText(c.path, KeptBytes::kPrintableUtf8).find('\n'), std::string::npos);
  }
  EXPECT_EQ(UnescapeText("\\X41"), std::nullopt);
  for (const char* bad : {"a\\", "a\\t", "a\\x4", "a\\x4g", "a\\r"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(UnescapeText(bad), std::nullopt);
  }
  EXPECT_EQ(UnescapeText("\\x41\\x6A"), "Aj");
}

// A rollback state's value: nothing but visible ASCII stays, so that blanks split the fields.
TEST(EscapedTextTest, AVisibleAsciiFieldKeepsNoBlankAndNoByteBeyondAscii) {
  static const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"/srv/dst=x~", "/srv/dst=x~"},
      {"odd name", "odd\\x20name"},
      {"back\\slash", "back\\\\slash"},
      {"new\nline", "new\\nline"},
      {"tab\tcr\r", "tab\\x09cr\\x0d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9", "caf\\xc3\\xa9"},  // UTF-8 too
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    const std::string escaped = EscapeText(c.text, KeptBytes::kVisibleAscii);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(UnescapeText(escaped), c.text);
    for (char byte : escaped) {
      EXPECT_TRUE(byte > 0x20 && byte < 0x7F) << static_cast<int>(byte);
    }
  }
}

// What either kind of field wrote before reads as it did: hex digits of either case, a line
// feed as "\n" or as "\x0A", and any byte that is not a backslash as itself.
TEST(EscapedTextTest, ReadingTakesEveryFormEitherFieldWrote) {
  static const struct {
    std::string escaped;
    std::string text;
  } cases[] = {
      {"odd\\x20name\\\\\\x0A\\xC3\\xA9=x", "odd name\\\n\xc3\xa9=x"},
      {"\\x0a\\n\\x0A", "\n\n\n"},
      {"raw\ttab and blank\xe9", "raw\ttab and blank\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(UnescapeText(c.escaped), c.text);
  }
}

}  // namespace
}  // namespace corvata

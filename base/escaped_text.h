// Text escaped to stand as one field of a line in one of the program's own files (a manifest's
// path, a journal's paths, a rollback state's values), and read back; one rule for all of them.
// A backslash is written "\\", a line feed "\n", and every other byte that the field does not
// keep "\xhh" (two lower-case hex digits, byte by byte). Reading takes "\\", "\n" and "\xHH"
// (either case) and nothing else after a backslash; every other byte stands for itself.
#ifndef CORVATA_BASE_ESCAPED_TEXT_H_
#define CORVATA_BASE_ESCAPED_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace corvata {

// What a field keeps as it is, the backslash aside.
enum class KeptBytes {
  kPrintableUtf8,  // what PrintableText keeps, blanks included: a field that ends its line
  kVisibleAscii,   // 0x21 to 0x7E: a field among others split by blanks
};

std::string EscapeText(std::string_view text, KeptBytes kept);

// The text an escaped one stands for; nothing on an unknown or cut-short escape.
std::optional<std::string> UnescapeText(std::string_view escaped);

}  // namespace corvata

#endif  // CORVATA_BASE_ESCAPED_TEXT_H_

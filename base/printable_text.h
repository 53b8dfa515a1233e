// Text as it may reach a terminal or a line of the log: a file name can hold any byte, and a
// line end or an escape sequence in one would forge a line or drive the terminal. Every C0 control
// (0x00-0x1F), DEL (0x7F), C1 control (U+0080-U+009F) and every byte that is not part of a valid
// UTF-8 sequence (overlong forms, surrogates and code points past U+10FFFF included) is written
// as the four characters \xHH, upper-case hex, byte by byte; everything else, backslashes
// included (the Windows separator), is kept as it is. Applying it twice changes nothing more.
#ifndef CORVATA_BASE_PRINTABLE_TEXT_H_
#define CORVATA_BASE_PRINTABLE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvata {

// The text with the rule above applied to every byte: one line, whatever it held.
std::string PrintableText(std::string_view text);
// The same, except that each "\n" stays a line end: for a text made of lines.
std::string PrintableLines(std::string_view text);

// The length of the character that starts text when the rule above keeps it (1 to 4 bytes of
// well-formed UTF-8 that is no control), else 0 (an empty text included).
std::size_t PrintableLength(std::string_view text);

}  // namespace corvata

#endif  // CORVATA_BASE_PRINTABLE_TEXT_H_

#include "tests/hostile_names.h"

namespace corvata::testing {

// Names that the command interpreter, the ANSI code pages and UTF-16 do not like. Windows
// allows no line ends, no trailing blanks or dots and no invalid UTF-16 in a name.
const std::vector<std::string> kHostileNames = {
    "\xC3\xA8 \xE2\x82\xAC \xE6\xBC\xA2.txt",  // è € 漢: outside every single code page
    "bird \xF0\x9F\x90\xA6.txt",               // a surrogate pair in UTF-16
    std::string(251, 'n') + ".txt",            // 255 characters, the longest a name may be
    "-source",
    " leading blank",
    "100%s%d%n%PATH%.txt",
    "semi;colon & caret^ comma,equals=.txt",
    "[brackets] {braces} (parens) 'quote' #hash @at $dollar ~tilde!",
    ".hidden",
};

// Beyond MAX_PATH (260) many times over. Wine maps each path to a Unix one, whose limit of 4096
// bytes is then the limit of the whole test path; Windows itself takes 32,767 characters.
const std::size_t kDeepTreeLength = 3000;

}  // namespace corvata::testing

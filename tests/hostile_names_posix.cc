#include "tests/hostile_names.h"

namespace corvata::testing {

// Names the shell and UTF-8 do not like.
const std::vector<std::string> kHostileNames = {
    "not-utf8-\xff\xfe\xc0.bin",
    "new\nline",
    "carriage\rreturn",
    std::string(251, 'n') + ".txt",  // 255 bytes, the longest a name may be
    "-source",
    " leading and trailing blanks ",
    "100%s%d%n.txt",
    ".hidden",
};

// Beyond PATH_MAX (4096).
const std::size_t kDeepTreeLength = 5000;

}  // namespace corvata::testing

#include "fs/path_syntax.h"

namespace corvata {

const PathSyntax& NativeSyntax() { return kPosixSyntax; }

}  // namespace corvata
